#pragma once

#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <optional>

#include "app/BuildandEnd.h"
#include "pages/controls.h"

class QMimeData;

// A list box that takes files dropped from a file manager and reports each drop.
class FileDropList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileDropList(QWidget* parent = nullptr);

  // The local paths a drop carries, in the order it delivers them; nothing for other drops.
  static QStringList DroppedFiles(const QMimeData& data);
  // Answers a drag or drop of files with a copy (a link when no copy is offered), never a move;
  // refuses anything else. Returns whether it was accepted.
  static bool AcceptAsCopy(QDropEvent& event);

 signals:
  void OLEDragDrop(const QStringList& files, Qt::MouseButtons button);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// The source page: the clipboard picture or a list of picture files.
class Form1 : public PageWindow {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Form1;

  Form1();

  // Whether a dropped or listed path names a picture file this program reads, by its extension:
  // everything after the last "." of the whole path.
  static bool IsPictureExtension(const QString& path);

  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QRadioButton* Option1;  // 从剪贴板导入(&C)
  QRadioButton* Option2;  // 打开目录(&F)
  QGroupBox* Frame1;
  FileDropList* List1;
  QPushButton* Command1;  // 添加(&A)
  QPushButton* Command2;  // 移除(&R)
  QTimer* Timer1;
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command3;  // 后退(&B), never enabled here
  QPushButton* Command4;  // 下一步(&N)
  QPushButton* Command5;  // 放弃(&C)

  void Timer1_Timer();
  void Command1_Click();
  void Command2_Click();
  void Command4_Click();
  void List1_OLEDragDrop(const QStringList& files, Qt::MouseButtons button);

  // Pictures the program was started with ("Open with" in a file manager): the file option is
  // chosen and each path is listed under Add's rule, in order. A path already listed gets the
  // duplicate message; a folder or a name without a picture extension gets a message saying why.
  // Either is left out and the rest are listed; whether a listed file can be loaded is found out
  // on the settings page, as for files added or dropped.
  void OpenFiles(const QStringList& paths);
  // The same once the page is on the screen, where the window system has placed it, so that a
  // message about a refused file stands over the page.
  void OpenFilesWhenShown(const QStringList& paths);
  // Whether files given to OpenFilesWhenShown wait to be listed.
  bool FilesPending() const { return !pendingFiles_.isEmpty() || opening_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void Unload() override;

 private:
  bool IsListed(const QString& path) const;
  void ShowDuplicateMessage();
  static std::optional<QString> ReasonNotListable(const QString& path);
  void ShowRefusal(const QString& why);
  // Appends a path to the list and scrolls the list to show it.
  void AddEntry(const QString& path);
  void NextFromList();
  void NextFromClipboard();

  QStringList pendingFiles_;  // for OpenFilesWhenShown, until the first paint
  bool opening_ = false;      // and then until they are listed
};
