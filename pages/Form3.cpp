#include "pages/Form3.h"

#include <QButtonGroup>
#include <QPaintEvent>

#include "app/step.h"
#include "convert/convert.h"
#include "pages/Crop.h"
#include "pages/Form1.h"
#include "pages/Form5.h"
#include "pages/windows.h"
#include "ui/dialogs.h"

using namespace BuildandEnd;

namespace {

const QString kMethodQuestion = QStringLiteral(
    "Ther is 2 Methods for 16 Colors Icon Please chose Yes for first method or no for second "
    "method");

// Both pictures hold the same decode (or nothing).
bool SamePicture(const Picture& a, const Picture& b) {
  return a.Type() == b.Type() && a.Bitmap() == b.Bitmap() && a.Metafile() == b.Metafile() &&
         a.IconImage() == b.IconImage();
}

QRadioButton* MakeOption(QWidget* parent, const char* name, const char* caption, int x, int y,
                         int width, int height) {
  auto* option = new QRadioButton(QString::fromUtf8(caption), parent);
  option->setObjectName(QString::fromLatin1(name));
  option->setGeometry(x, y, width, height);
  return option;
}

PictureBox* MakeBlackBox(QWidget* parent, const char* name, int x, int y) {
  auto* box = new PictureBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->SetBackColor(RGB(0, 0, 0));
  box->setGeometry(x, y, 32, 32);
  return box;
}

}  // namespace

Form3::Form3() {
  Label1 = MakeLabel(this, "Label1", QStringLiteral("选择输出设置:"), 160, 8, 201, 25);
  Frame1 = new QGroupBox(QStringLiteral("尺寸"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(160, 24, 257, 73);
  Picture4 = new QWidget(Frame1);
  Picture4->setObjectName(QStringLiteral("Picture4"));
  Picture4->setGeometry(8, 16, 225, 49);
  Option1 = MakeOption(Picture4, "Option1", "16 X 16", 0, 0, 177, 17);
  Option2 = MakeOption(Picture4, "Option2", "32 X 32", 0, 16, 177, 17);
  Option3 = MakeOption(Picture4, "Option3", "48 X 48", 0, 32, 177, 17);
  Option2->setChecked(true);

  Frame2 = new QGroupBox(QStringLiteral("颜色"), this);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  Frame2->setGeometry(160, 96, 257, 89);
  Picture5 = new QWidget(Frame2);
  Picture5->setObjectName(QStringLiteral("Picture5"));
  Picture5->setGeometry(8, 16, 225, 65);
  Option9 = MakeOption(Picture5, "Option9", "黑白2色", 0, 0, 177, 17);
  Option4 = MakeOption(Picture5, "Option4", "16 色", 0, 16, 177, 17);
  Option5 = MakeOption(Picture5, "Option5", "256 色", 0, 32, 177, 17);
  Option8 = MakeOption(Picture5, "Option8", "24 位色", 0, 48, 177, 17);
  Option5->setChecked(true);

  Label2 = MakeLabel(this, "Label2", QStringLiteral("图片输出方式"), 8, 192, 217, 17);
  Option6 = MakeOption(this, "Option6", "按比例输出(&S)", 16, 208, 97, 25);
  Option7 = MakeOption(this, "Option7", "裁剪输出", 16, 232, 97, 25);
  Option6->setChecked(true);
  // A group of their own: Qt would otherwise count the options of the frames as theirs.
  auto* outputModes = new QButtonGroup(this);
  outputModes->addButton(Option6);
  outputModes->addButton(Option7);
  Command1 = MakeButton(this, "Command1", QStringLiteral("裁剪设置"), 16, 264, 89, 29);
  Command1->setEnabled(false);

  Picture3 = new QFrame(this);
  Picture3->setObjectName(QStringLiteral("Picture3"));
  Picture3->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Picture3->setGeometry(288, 216, 89, 73);
  // Places inside the sunken box count from inside its border.
  const int border = Picture3->frameWidth();
  Picture1 = MakeBlackBox(Picture3, "Picture1", border + 24, border + 16);
  Picture2 = MakeBlackBox(this, "Picture2", 152, 248);
  Picture2->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(10);

  // The button row after the page's own controls, so the tab order runs from the content down.
  const Frame frame = BuildFrame(145, QStringLiteral("下一步(&N)"));
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command3 = frame.Command3;
  Command4 = frame.Command4;
  Command5 = frame.Command5;

  connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(16);
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(32);
  });
  connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(48);
  });
  connect(Option6, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    Picture1_Paint();
    Step([this] { Command1->setEnabled(false); });
  });
  connect(Option7, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    Picture1_Paint();
    Step([this] { Command1->setEnabled(true); });
  });
  connect(Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
  connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
  connect(Command3, &QPushButton::clicked, this, &Form3::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form3::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

void Form3::Load() {
  Sleep(100);
  Step([this] { Timer1->start(); });
}

void Form3::LoadSource(const RenderRequest& request) {
  const QString path = State.SourceFiles.value(0);
  try {
    const Picture picture = pictures_.Load(path.toStdString(), LoadHintFor(request));
    failure_.reset();
    if (!SamePicture(picture, Picture2->Picture())) Picture2->SetPicture(picture);
  } catch (const std::exception& e) {
    // Never pass an earlier file's picture off as this one: the holder is emptied.
    failure_ = QString::fromStdString(e.what());
    if (!Picture2->Picture().IsNothing()) Picture2->SetPicture(Picture());
  }
}

void Form3::Picture1_Paint() {
  Step([] {
    if (State.PreviewWidth == 0) State.PreviewWidth = 32;
    if (State.PreviewHeight == 0) State.PreviewHeight = 32;
  });
  Step([this] { Picture1->SetSize(State.PreviewWidth, State.PreviewHeight); });
  RenderRequest request;
  Step([&] {
    request.width = State.PreviewWidth;
    request.height = State.PreviewHeight;
    request.mode = Option6->isChecked() ? RenderMode::Scale : RenderMode::Crop;
    request.cropLeft = State.CropLeft;
    request.cropTop = State.CropTop;
  });
  Step([&] { LoadSource(request); });
  Step([this] { Picture1->Cls(); });
  Step([&] {
    Surface rendered = RenderPicture(Picture2->Picture(), request);
    if (rendered.Width() == Picture1->hDC().Width() &&
        rendered.Height() == Picture1->hDC().Height())
      Picture1->hDC() = std::move(rendered);
  });
  ReportFailureOnce();
}

void Form3::ReportFailureOnce() {
  const QString path = State.SourceFiles.value(0);
  if (!failure_) {
    reportedFile_.clear();
    return;
  }
  if (reportedFile_ == path) return;
  reportedFile_ = path;
  // Not from inside a paint: the message box waits until the event loop is free.
  QTimer::singleShot(0, this, [this] {
    if (failure_ && isVisible()) ShowFailure();
  });
}

void Form3::ShowFailure() {
  // A copy: the page may render again while the message box waits.
  const QString message = failure_.value_or(QString());
  Step([&] {
    CurrentDialogs().MsgBox(this, message, MessageButtons::Ok, MessageIcon::Critical,
                            QStringLiteral("Error"));
  });
}

void Form3::paintEvent(QPaintEvent* event) {
  Picture1_Paint();
  PageWindow::paintEvent(event);
}

void Form3::showEvent(QShowEvent* event) {
  // Each visit tells again about a file that cannot be loaded.
  reportedFile_.clear();
  PageWindow::showEvent(event);
}

void Form3::Timer1_Timer() {
  Step([this] {
    const int border = Picture3->frameWidth();
    Picture1->move(border + (Picture3->width() - Picture1->width()) / 2,
                   border + (Picture3->height() - Picture1->height()) / 2);
  });
}

void Form3::SizeOption_Click(int size) {
  Step([size] {
    State.PreviewWidth = size;
    State.PreviewHeight = size;
  });
  Picture1_Paint();
}

void Form3::Command1_Click() {
  Step([this] { State.CropSourcePicture = Picture2->Picture(); });
  Step([this] {
    State.CropSizeCaption = Option1->isChecked()   ? Option1->text()
                            : Option2->isChecked() ? Option2->text()
                                                   : Option3->text();
  });
  Step([this] { setEnabled(false); });
  Step([] { Use<Crop>().Load(); });
}

void Form3::Command3_Click() {
  Step([this] { GoBack(*this, Use<Form1>()); });
}

void Form3::Command4_Click() {
  // A source that cannot be loaded is never handed on as a black or an earlier picture.
  if (failure_) Picture1_Paint();
  if (failure_) {
    ShowFailure();
    return;
  }
  Step([this] { State.IconSize = Option1->isChecked() ? 16 : Option2->isChecked() ? 32 : 48; });
  if (Option4->isChecked()) {
    MessageResult answer = MessageResult::No;
    Step([&] {
      answer = CurrentDialogs().MsgBox(this, kMethodQuestion, MessageButtons::YesNo,
                                       MessageIcon::Information, QStringLiteral("Choose"));
    });
    if (answer == MessageResult::Yes) {
      State.ColourCount = 16;
      State.UseImageListMethod = 0;
    } else {
      State.UseImageListMethod = 1;
    }
  } else {
    State.ColourCount = Option5->isChecked() ? 256 : Option9->isChecked() ? 2 : 24;
    State.UseImageListMethod = 0;
  }
  Step([this] { State.OutputPicture = Picture1->Image(); });
  Step([this] { GoOn(*this, Use<Form5>()); });
}

void Form3::Unload() { EndProgram(); }
