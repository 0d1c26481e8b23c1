#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

// A file dialog request as the pages fill it in: flags, title, a filter of "name|patterns" pairs
// ("Bitmap Files|*.bmp;*.dib|..."), the 1-based preselected filter and the starting name.
struct FileDialogRequest {
  int Flags = 0;
  QString DialogTitle;
  QString Filter;
  int FilterIndex = 1;
  QString FileName;
};

namespace FileDialogFlags {
inline constexpr int kReadOnly = 0x1;
inline constexpr int kOverwritePrompt = 0x2;
inline constexpr int kHideReadOnly = 0x4;
}  // namespace FileDialogFlags

enum class MessageIcon { None, Critical, Question, Exclamation, Information };
enum class MessageButtons { Ok, YesNo };
// Numbered as the pages compare them: OK 1, Yes 6, No 7.
enum class MessageResult { Ok = 1, Yes = 6, No = 7 };

// The open and save dialogs and the message boxes of the windows, behind one interface so tests
// can script the answers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path; empty when the user chose nothing.
  virtual QString ShowOpen(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual QString ShowSave(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual MessageResult MsgBox(QWidget* parent, const QString& prompt, MessageButtons buttons,
                               MessageIcon icon, const QString& title) = 0;
};

// The dialogs every window uses: the real ones unless a test has installed others.
Dialogs& CurrentDialogs();
// Installs `dialogs` (nullptr restores the real ones); returns the previous replacement.
std::unique_ptr<Dialogs> SetDialogs(std::unique_ptr<Dialogs> dialogs);

// Turns "Name|*.a;*.b|Other|*.c" into Qt's name filters ["Name (*.a *.b)", "Other (*.c)"].
// Runs of asterisks count as one.
QStringList QtNameFilters(const QString& filter);

// The real dialogs, modal over `parent`.
class QtDialogs : public Dialogs {
 public:
  QString ShowOpen(QWidget* parent, const FileDialogRequest& request) override;
  QString ShowSave(QWidget* parent, const FileDialogRequest& request) override;
  MessageResult MsgBox(QWidget* parent, const QString& prompt, MessageButtons buttons,
                       MessageIcon icon, const QString& title) override;
};
