#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "ui/dialogs.h"

// Dialogs a test scripts: each file dialog takes the next queued path ("" when none is queued),
// each message box the next queued answer (OK or Yes when none is queued); every request is kept.
class ScriptedDialogs : public Dialogs {
 public:
  struct FileCall {
    bool save = false;
    FileDialogRequest request;
  };
  struct MessageCall {
    QString prompt;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    QString title;
  };

  std::deque<QString> paths;
  std::deque<MessageResult> answers;
  std::vector<FileCall> fileCalls;
  std::vector<MessageCall> messages;

  QString ShowOpen(QWidget* parent, const FileDialogRequest& request) override;
  QString ShowSave(QWidget* parent, const FileDialogRequest& request) override;
  MessageResult MsgBox(QWidget* parent, const QString& prompt, MessageButtons buttons,
                       MessageIcon icon, const QString& title) override;

 private:
  QString NextPath();
};
