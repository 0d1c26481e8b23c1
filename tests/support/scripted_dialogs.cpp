/*
 * File dialogs record each request, flagged as a save or an open, then hand out the next queued
 * path, or an empty string once the queue is empty. Message boxes record the call and hand out the
 * next queued answer, or Yes for YesNo buttons and Ok for any other buttons.
 */
#include "tests/support/scripted_dialogs.h"

QString ScriptedDialogs::NextPath() {
  if (paths.empty()) return {};
  QString path = paths.front();
  paths.pop_front();
  return path;
}

QString ScriptedDialogs::ShowOpen(QWidget*, const FileDialogRequest& request) {
  fileCalls.push_back({false, request});
  return NextPath();
}

QString ScriptedDialogs::ShowSave(QWidget*, const FileDialogRequest& request) {
  fileCalls.push_back({true, request});
  return NextPath();
}

MessageResult ScriptedDialogs::MsgBox(QWidget*, const QString& prompt, MessageButtons buttons,
                                      MessageIcon icon, const QString& title) {
  messages.push_back({prompt, buttons, icon, title});
  if (answers.empty())
    return buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
  const MessageResult answer = answers.front();
  answers.pop_front();
  return answer;
}
