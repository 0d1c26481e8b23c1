/*
 * Implements the dialog interface on Qt widgets, together with a process-wide hook that lets a
 * replacement stand in for it. CurrentDialogs returns the installed replacement if there is one,
 * otherwise a function-local QtDialogs. SetDialogs swaps the replacement and hands back ownership
 * of the old one. The open and save dialogs share ShowFileDialog, which converts the request's
 * pipe-separated filter with QtNameFilters and maps its 1-based index onto Qt's list.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// A function-local static, so the holder exists before first use; it owns the installed
// replacement until it is swapped out or the program ends.
std::unique_ptr<Dialogs>& Replacement() {
  static std::unique_ptr<Dialogs> replacement;
  return replacement;
}

QString ShowFileDialog(QWidget* parent, const FileDialogRequest& request, bool save) {
  QFileDialog dialog(parent, request.DialogTitle);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt asks before overwriting by default, so that option is switched off unless the request sets
  // the flag; open dialogs never look at it.
  if (save && !(request.Flags & FileDialogFlags::kOverwritePrompt)) {
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  const QStringList filters = QtNameFilters(request.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex is 1-based and out-of-range values fall back to the first filter: index 2 with
    // two filters selects filters[1], index 3 selects filters[0].
    const int index = request.FilterIndex >= 1 && request.FilterIndex <= filters.size()
                          ? request.FilterIndex - 1
                          : 0;
    dialog.selectNameFilter(filters[index]);
  }
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  // Cancelling or closing yields an empty string, the interface's "nothing chosen".
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace

Dialogs& CurrentDialogs() {
  static QtDialogs real;
  auto& replacement = Replacement();
  // The real dialogs are built on the first call and kept for the process; the cast gives both
  // branches of the conditional one type.
  return replacement ? *replacement : static_cast<Dialogs&>(real);
}

std::unique_ptr<Dialogs> SetDialogs(std::unique_ptr<Dialogs> dialogs) {
  // Moving the old replacement out first hands it to the caller instead of destroying it.
  auto previous = std::move(Replacement());
  Replacement() = std::move(dialogs);
  return previous;
}

QStringList QtNameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split('|');
  static const QRegularExpression asterisks(QStringLiteral("\\*+"));
  // Walks name/pattern pairs; a trailing name without a pattern part is dropped. For example,
  // "Pics|**.png; *.jpg" gives ["Pics (*.png *.jpg)"].
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      patterns << pattern.replace(asterisks, QStringLiteral("*")).trimmed();
    }
    result << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(' '));
  }
  return result;
}

QString QtDialogs::ShowOpen(QWidget* parent, const FileDialogRequest& request) {
  return ShowFileDialog(parent, request, false);
}

QString QtDialogs::ShowSave(QWidget* parent, const FileDialogRequest& request) {
  return ShowFileDialog(parent, request, true);
}

MessageResult QtDialogs::MsgBox(QWidget* parent, const QString& prompt, MessageButtons buttons,
                                MessageIcon icon, const QString& title) {
  QMessageBox box(parent);
  box.setWindowTitle(title);
  box.setText(prompt);
  switch (icon) {
    case MessageIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case MessageIcon::Critical:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case MessageIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
  }
  if (buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button, so pressing Enter answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int pressed = box.exec();
  if (buttons == MessageButtons::YesNo) {
    // Any result other than No is reported as Yes.
    return pressed == QMessageBox::No ? MessageResult::No : MessageResult::Yes;
  }
  // An Ok box reports Ok however it was closed.
  return MessageResult::Ok;
}
