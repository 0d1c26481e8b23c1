#include "pages/Form5.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/step.h"
#include "convert/convert.h"
#include "pages/Form1.h"
#include "pages/Form3.h"
#include "pages/Form7.h"
#include "pages/MskColor.h"
#include "pages/failure_text.h"
#include "pages/windows.h"
#include "ui/dialogs.h"

using namespace BuildandEnd;

namespace {

const QString kIco = QStringLiteral("Ico");
const QString kBmp = QStringLiteral("Bmp");

PictureFailure NoFileName() {
  PictureFailure reason;
  reason.kind = PictureFailureKind::NoFileName;
  return reason;
}

}  // namespace

Form5::Form5() {
  Label1 = MakeLabel(this, "Label1", tr("选择输出格式："), 160, 24, 257, 25);
  Option1 = new QRadioButton(tr("&ICO"), this);
  Option1->setObjectName(QStringLiteral("Option1"));
  Option1->setGeometry(160, 56, 137, 17);
  Option1->setChecked(true);
  Option2 = new QRadioButton(tr("&BMP"), this);
  Option2->setObjectName(QStringLiteral("Option2"));
  Option2->setGeometry(160, 80, 137, 17);
  TabToCheckedOption({Option1, Option2});
  Label3 = MakeLabel(this, "Label3", tr("选择输出目录："), 16, 160, 177, 17);
  Text1 = new QLineEdit(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setGeometry(16, 192, 201, 19);
  Text1->setReadOnly(true);
  Command1 = MakeButton(this, "Command1", tr("浏览(B&)"), 224, 192, 113, 25);
  Command2 = MakeButton(this, "Command2", tr("遮罩(&M)"), 16, 216, 137, 25);
  Label4 = MakeLabel(this, "Label4", tr("BMP必须是24位色"), 16, 272, 409, 25);
  Label4->setFont(HeiFont(12, true));
  QPalette notice = Label4->palette();
  notice.setColor(QPalette::WindowText, QColor(255, 0, 0));
  Label4->setPalette(notice);
  myoP = new PictureBox(this);
  myoP->setObjectName(QStringLiteral("myoP"));
  myoP->SetBackColor(RGB(0, 0, 0));
  myoP->setGeometry(400, 72, 32, 32);

  // The button row after the page's own controls, so the tab order runs from the content down.
  const Frame frame = BuildFrame(137, tr("保存(&S)"));
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command3 = frame.Command3;
  Command4 = frame.Command4;
  Command4->setFocus();  // About is first in line, but the page starts at its default button
  Command5 = frame.Command5;
  for (QPushButton* button : {Command1, Command2}) button->setAutoDefault(false);
  move(152, 124);

  // The format switch turns the extension of the path, whether the user or the page chose it.
  connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Step([this] { Text1->setText(WithExtension(Text1->text(), kIco)); });
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Step([this] { Text1->setText(WithExtension(Text1->text(), kBmp)); });
  });
  connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form5::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form5::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

QString Form5::WithExtension(const QString& path, const QString& extension) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype nameStart = slash + 1;
  if (nameStart >= path.size()) return path;  // empty, or a folder
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot >= nameStart) return path.left(dot + 1) + extension;
  return path + QLatin1Char('.') + extension;
}

QString Form5::ProposedPath(const QString& source, bool clipboard, const QString& lastUsed,
                            const QString& clipboardFolder) {
  QString folder;
  if (!lastUsed.isEmpty()) {
    folder = QFileInfo(lastUsed).absolutePath();
  } else if (clipboard) {
    folder = clipboardFolder;
  } else {
    folder = QFileInfo(source).absolutePath();
  }
  return QDir(folder).filePath(WithExtension(QFileInfo(source).fileName(), kIco));
}

QString Form5::PicturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

void Form5::Load() {
  Step([this] { Option1->setChecked(true); });
  Step([this] { OutputPalette = &HalftonePalette(); });
  Sleep(100);
}

void Form5::showEvent(QShowEvent* event) {
  PageWindow::showEvent(event);
  ProposeForCurrentFile();
  TakeOutputPicture();
}

void Form5::changeEvent(QEvent* event) {
  PageWindow::changeEvent(event);
  // The mask editor enables the page again once it has handed back the marked picture.
  if (event->type() == QEvent::EnabledChange && isEnabled()) TakeOutputPicture();
}

void Form5::TakeOutputPicture() {
  Step([this] {
    myoP->SetSize(State.IconSize, State.IconSize);
    myoP->SetPicture(State.OutputPicture);
  });
  // Out of sight, right of the page.
  Step([this] { myoP->move(myoP->width() + frameGeometry().width() + 100, myoP->y()); });
}

void Form5::ProposeForCurrentFile() {
  Step([this] {
    const QString source = State.SourceFiles.value(0);
    if (source.isEmpty() || source == proposedFor_) return;  // Back and Next keep the user's path
    proposedFor_ = source;
    Option1->setChecked(true);
    // Only a file named so can be the clipboard file; asking for another would make its folder.
    const bool clipboard =
        QFileInfo(source).fileName() == QStringLiteral("Clip.bmp") && source == ClipboardFilePath();
    Text1->setText(
        ProposedPath(source, clipboard, Text1->text(), clipboard ? PicturesFolder() : QString()));
  });
}

void Form5::Command1_Click() {
  FileDialogRequest request;
  // The dialog asks before an existing file is chosen; Save then does not ask again.
  request.Flags = FileDialogFlags::kReadOnly | FileDialogFlags::kHideReadOnly |
                  FileDialogFlags::kOverwritePrompt;
  request.Filter = Option1->isChecked() ? tr("ICO Files|**.ico") : tr("Bmp Files|**.bmp");
  QString chosen;
  Step([&] { chosen = CurrentDialogs().ShowSave(this, request); });
  if (chosen.isEmpty()) return;
  Step([&] {
    Text1->setText(chosen);
    confirmedPath_ = chosen;
  });
}

void Form5::Command2_Click() {
  Step([] { Use<MskColor>().show(); });
  Step([this] { setEnabled(false); });
}

void Form5::Command3_Click() {
  Step([this] { GoBack(*this, Use<Form3>()); });
}

bool Form5::ConfirmReplace(const QString& path) {
  const QFileInfo target(path);
  if (path == confirmedPath_ || !target.exists() || target.isDir()) return true;
  MessageResult answer = MessageResult::No;
  Step([&] {
    answer = CurrentDialogs().MsgBox(
        this, tr("%1 已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(path)),
        MessageButtons::YesNo, MessageIcon::Exclamation, tr("确认保存"));
  });
  return answer == MessageResult::Yes;
}

bool Form5::SaveFile(const QString& path) {
  QString reason;
  try {
    if (path.isEmpty()) throw PictureError("no file name was given", 0, {}, NoFileName());
    TakeOutputPicture();
    const Surface& image = std::as_const(*myoP).hDC();
    const std::string file = QFile::encodeName(path).toStdString();
    if (!Option1->isChecked()) {
      WriteBmp(image, file);  // unreduced, whatever colour count was chosen
    } else if (State.UseImageListMethod == 1) {
      WriteIconImageListMethod(image, file);
    } else {
      WriteIconFirstMethod(image, State.ColourCount,
                           OutputPalette ? *OutputPalette : HalftonePalette(), file);
    }
    return true;
  } catch (const std::exception& e) {
    // The system's reason where a system call failed, ICO and BMP alike.
    reason = FailureText::OfSave(e);
  } catch (...) {
    reason = FailureText::Unknown();
  }
  Step([&] {
    CurrentDialogs().MsgBox(this,
                            tr("文件没有保存：\n%1\n\n%2").arg(path, reason),
                            MessageButtons::Ok, MessageIcon::Critical, tr("错误"));
  });
  return false;
}

void Form5::Command4_Click() {
  QString path;
  Step([&] { path = Text1->text(); });
  // Nothing moves on unless the file was written: the user may browse elsewhere or cancel.
  if (!path.isEmpty() && !ConfirmReplace(path)) return;
  if (!SaveFile(path)) return;
  Step([] { ++State.WrittenFiles; });
  proposedFor_.clear();

  // The queue has one place per entry of the source list, which stays as it was at Next.
  bool another = false;
  Step([&] { another = AdvanceQueue(Use<Form1>().List1->count()); });
  if (another) {
    Step([this] { GoBack(*this, Use<Form3>()); });
  } else {
    Step([this] { GoBack(*this, Use<Form7>()); });
  }
}

void Form5::Unload() { EndProgram(); }
