#include "pages/Form1.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <optional>
#include <utility>

#include "app/step.h"
#include "pages/Form3.h"
#include "pages/failure_text.h"
#include "pages/windows.h"
#include "picture/formats.h"
#include "picture/pictures.h"
#include "ui/clipboard.h"
#include "ui/dialogs.h"

using namespace BuildandEnd;

namespace {

const char* const kDuplicateText = QT_TRANSLATE_NOOP("Form1", "There is other picture with this name");
const char* const kErrorTitle = QT_TRANSLATE_NOOP("Form1", "Error");

// The open dialog's filter: its entries keep their names and order; .jpeg and .png are read
// too, and the last entry shows every kind the list takes, .dib included.
const char* const kAddFilter = QT_TRANSLATE_NOOP(
    "Form1",
    "Bitmap Files|**.bmp;**.dib|JPEG Files|**.jpg;**.jpeg|Gif Files|**.gif|"
    "Others|**.wmf;**.emf;**.png|"
    "All Picture Files|**bmp;**.dib;**.jpg;**.jpeg;**.gif;**.emf;**.wmf;**.png");

}  // namespace

// ---- FileDropList --------------------------------------------------------------------------

FileDropList::FileDropList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
}

QStringList FileDropList::DroppedFiles(const QMimeData& data) {
  QStringList files;
  if (!data.hasUrls()) return files;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return files;
}

bool FileDropList::AcceptAsCopy(QDropEvent& event) {
  // The list only reads the paths, so the source must keep its files: a drop is taken as a copy
  // (or a link, when the source offers no copy) and never as a move, whatever the source proposes.
  const Qt::DropActions offered = event.possibleActions();
  const bool files = event.mimeData() && event.mimeData()->hasUrls();
  if (files && (offered & Qt::CopyAction)) {
    event.setDropAction(Qt::CopyAction);
  } else if (files && (offered & Qt::LinkAction)) {
    event.setDropAction(Qt::LinkAction);
  } else {
    event.ignore();
    return false;
  }
  event.accept();
  return true;
}

void FileDropList::dragEnterEvent(QDragEnterEvent* event) { AcceptAsCopy(*event); }

void FileDropList::dragMoveEvent(QDragMoveEvent* event) { AcceptAsCopy(*event); }

void FileDropList::dropEvent(QDropEvent* event) {
  if (!AcceptAsCopy(*event)) return;
  QStringList files;
  Step([&] { files = DroppedFiles(*event->mimeData()); });
  emit OLEDragDrop(files, event->buttons());
}

// ---- Form1 ---------------------------------------------------------------------------------

Form1::Form1() {
  Label1 = MakeLabel(this, "Label1",
                     tr("选择以下格式的图片 (BMP,JPG,GIF, WMF,EMF)   转为 (ICO或BMP)"),
                     160, 16, 273, 57);
  Label2 = MakeLabel(this, "Label2", tr("选择导入方式:"), 168, 88, 201, 25);

  Option1 = new QRadioButton(tr("从剪贴板导入(&C)"), this);
  Option1->setObjectName(QStringLiteral("Option1"));
  Option1->setGeometry(168, 112, 185, 25);
  Option2 = new QRadioButton(tr("打开目录(&F)"), this);
  Option2->setObjectName(QStringLiteral("Option2"));
  Option2->setGeometry(168, 136, 132, 25);

  TabToCheckedOption({Option1, Option2});

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(8, 160, 425, 137);
  Frame1->hide();

  List1 = new FileDropList(Frame1);
  List1->setObjectName(QStringLiteral("List1"));
  List1->setToolTip(tr("Drag file(s) to me or click Add"));
  List1->setGeometry(8, 16, 409, 76);
  Command1 = MakeButton(Frame1, "Command1", tr("添加(&A)"), 8, 104, 57, 25);
  Command2 = MakeButton(Frame1, "Command2", tr("移除(&R)"), 360, 104, 57, 25);
  Command2->setEnabled(false);

  Timer1 = new QTimer(Frame1);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);

  // The button row after the page's own controls, so the tab order runs from the content down.
  const Frame frame = BuildFrame(142, tr("下一步(&N)"));
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command3 = frame.Command3;
  Command4 = frame.Command4;
  Command5 = frame.Command5;

  Command3->setEnabled(false);
  Command4->setEnabled(false);

  connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Step([this] { Frame1->hide(); });
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Step([this] { Frame1->show(); });
  });
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
  connect(List1, &FileDropList::OLEDragDrop, this, &Form1::List1_OLEDragDrop);

  Timer1->start();
}

bool Form1::IsPictureExtension(const QString& path) {
  const auto dot = path.lastIndexOf('.');
  if (dot < 0) return false;
  return ::IsPictureExtension(path.mid(dot + 1).toStdString());
}

void Form1::OpenFilesWhenShown(const QStringList& paths) {
  pendingFiles_ = paths;
  if (isVisible()) update();
}

void Form1::paintEvent(QPaintEvent* event) {
  if (!pendingFiles_.isEmpty()) {
    // Not from inside the paint: the messages wait until the event loop is free.
    opening_ = true;
    QTimer::singleShot(0, this, [this, files = std::exchange(pendingFiles_, {})] {
      OpenFiles(files);
      opening_ = false;
    });
  }
  // A clipboard without a picture at any paint disables the clipboard option for good.
  if (StepTest([] { return !Clipboard::HoldsPicture(); })) {
    Step([this] {
      if (!Option1->isEnabled()) return;
      // Keep the focus among the options, not on a button that would take Enter from Next.
      const bool focused = Option1->hasFocus();
      Option1->setEnabled(false);
      if (focused) Option2->setFocus();
    });
  }
  PageWindow::paintEvent(event);
}

void Form1::Timer1_Timer() {
  Step([this] { Command2->setEnabled(List1->count() > 0); });
  Step([this] {
    const bool listed = List1->count() > 0;
    if (Option1->isChecked() || (Option2->isChecked() && listed)) {
      Command4->setEnabled(true);
    } else if (Option2->isChecked() && !listed) {
      Command4->setEnabled(false);
    }
  });
}

bool Form1::IsListed(const QString& path) const {
  for (int i = 0; i < List1->count(); ++i) {
    if (List1->item(i)->text() == path) return true;
  }
  return false;
}

void Form1::ShowDuplicateMessage() {
  Step([this] {
    CurrentDialogs().MsgBox(this, tr(kDuplicateText), MessageButtons::Ok, MessageIcon::Critical,
                            tr(kErrorTitle));
  });
}

void Form1::ShowRefusal(const QString& why) {
  Step([&] {
    CurrentDialogs().MsgBox(this, why, MessageButtons::Ok, MessageIcon::Critical, tr("错误"));
  });
}

void Form1::AddEntry(const QString& path) {
  Step([&] {
    List1->addItem(path);
    List1->scrollToItem(List1->item(List1->count() - 1));
  });
}

void Form1::Command1_Click() {
  FileDialogRequest request;
  request.Flags = FileDialogFlags::kReadOnly | FileDialogFlags::kHideReadOnly;
  request.DialogTitle = tr("Get Pictures");
  request.Filter = tr(kAddFilter);
  request.FilterIndex = 5;
  QString path;
  Step([&] { path = CurrentDialogs().ShowOpen(this, request); });
  if (path.isEmpty()) return;
  if (IsListed(path)) {
    ShowDuplicateMessage();
    return;
  }
  AddEntry(path);
}

void Form1::Command2_Click() {
  Step([this] {
    const auto selected = List1->selectedItems();
    const int row = selected.isEmpty() ? 0 : List1->row(selected.first());
    delete List1->takeItem(row);
    // Nothing stays selected, so the next Remove without a choice takes the first entry again.
    List1->clearSelection();
    List1->setCurrentItem(nullptr);
  });
  Step([this] { List1->update(); });
}

void Form1::List1_OLEDragDrop(const QStringList& files, Qt::MouseButtons button) {
  if (button != Qt::NoButton) return;
  for (const QString& path : files) {
    if (IsListed(path)) {
      ShowDuplicateMessage();
      continue;
    }
    // A folder is no picture, whatever its name ends in.
    if (IsPictureExtension(path) && !QFileInfo(path).isDir()) {
      AddEntry(path);
    }
  }
}

namespace {

}  // namespace

// Files named on the command line are listed by the rule of Add and a drop: by their name alone.
// Whether one can be loaded is found out on the settings page, which offers to skip it.
std::optional<QString> Form1::ReasonNotListable(const QString& path) {
  if (QFileInfo(path).isDir()) return tr("“%1”是文件夹，不是图片。").arg(path);
  if (!IsPictureExtension(path))
    return tr("“%1”的名称不以 .bmp、.dib、.jpg、.jpeg、.gif、.png、.wmf 或 .emf 结尾。")
        .arg(path);
  return std::nullopt;
}

void Form1::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  Step([this] { Option2->setChecked(true); });
  for (const QString& path : paths) {
    if (IsListed(path)) {
      ShowDuplicateMessage();
      continue;
    }
    std::optional<QString> why;
    Step([&] { why = ReasonNotListable(path); });
    if (why) {
      ShowRefusal(*why);
      continue;
    }
    AddEntry(path);
  }
}

void Form1::Command4_Click() {
  if (Option2->isChecked()) {
    NextFromList();
  } else if (Option1->isChecked()) {
    NextFromClipboard();
  }
}

void Form1::NextFromList() {
  QStringList files;
  Step([&] {
    for (int i = 0; i < List1->count(); ++i) files << List1->item(i)->text();
  });
  Step([&] { BuildQueue(files); });
  Step([this] {
    auto& settings = Use<Form3>();
    ShowAt(settings, *this);
    // Each selection runs that option's reaction: a file run starts at 32 x 32.
    settings.Option1->setChecked(true);
    settings.Option2->setChecked(true);
  });
  Step([this] { hide(); });
}

void Form1::NextFromClipboard() {
  // Never go on without a fresh clipboard file: no picture, or a failed write, stops here.
  Picture picture;
  Step([&] { picture = Clipboard::GetPicture(); });
  if (picture.IsNothing()) {
    Step([this] {
      CurrentDialogs().MsgBox(this, tr("剪贴板上没有图片。"),
                              MessageButtons::Ok, MessageIcon::Exclamation, tr("错误"));
    });
    return;
  }
  QString path;
  std::optional<QString> failure;
  try {
    path = ClipboardFilePath();
    SavePicture(picture, path.toStdString());
  } catch (const std::exception& e) {
    failure = FailureText::OfSave(e);
  } catch (...) {
    failure = FailureText::Unknown();
  }
  if (failure) {
    Step([&] {
      CurrentDialogs().MsgBox(this, tr("无法保存剪贴板上的图片：\n%1").arg(*failure),
                              MessageButtons::Ok, MessageIcon::Critical, tr("错误"));
    });
    return;
  }
  Step([&] { BuildClipboardQueue(path); });
  Step([this] { ShowAt(Use<Form3>(), *this); });
  Step([] { State.MoreFiles = kFalse; });
  Step([this] { hide(); });
}

void Form1::Unload() { EndProgram(); }
