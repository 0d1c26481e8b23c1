#include "pages/Form3.h"

#include "app/step.h"
#include "pages/Form1.h"
#include "pages/Form5.h"
#include "pages/windows.h"

using namespace BuildandEnd;

Form3::Form3() {
  Label1 = MakeLabel(this, "Label1", QStringLiteral("选择输出设置:"), 160, 8, 201, 25);
  Frame1 = new QGroupBox(QStringLiteral("尺寸"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(160, 24, 257, 73);
  Picture4 = new QWidget(Frame1);
  Picture4->setObjectName(QStringLiteral("Picture4"));
  Picture4->setGeometry(8, 16, 225, 49);
  auto makeOption = [this](const char* name, const char* caption, int y) {
    auto* option = new QRadioButton(QString::fromUtf8(caption), Picture4);
    option->setObjectName(QString::fromLatin1(name));
    option->setGeometry(0, y, 177, 17);
    return option;
  };
  Option1 = makeOption("Option1", "16 X 16", 0);
  Option2 = makeOption("Option2", "32 X 32", 16);
  Option3 = makeOption("Option3", "48 X 48", 32);
  Option2->setChecked(true);
  Picture1 = new PictureBox(this);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->SetBackColor(0);
  Picture1->setGeometry(0, 0, 32, 32);
  Picture1->hide();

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
  connect(Command3, &QPushButton::clicked, this, &Form3::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form3::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

void Form3::SizeOption_Click(int size) {
  Step([size] {
    State.PreviewWidth = size;
    State.PreviewHeight = size;
  });
}

void Form3::Load() { Sleep(100); }

void Form3::Command3_Click() {
  Step([this] { GoBack(*this, Use<Form1>()); });
}

void Form3::Command4_Click() {
  Step([this] { GoOn(*this, Use<Form5>()); });
}

void Form3::Unload() { EndProgram(); }
