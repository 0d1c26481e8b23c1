#include "pages/Form5.h"

#include "app/step.h"
#include "pages/Form1.h"
#include "pages/Form3.h"
#include "pages/Form7.h"
#include "pages/windows.h"

using namespace BuildandEnd;

Form5::Form5() {
  const Frame frame = BuildFrame(137, QStringLiteral("保存(&S)"));
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command3 = frame.Command3;
  Command4 = frame.Command4;
  Command4->setFocus();  // About is first in line, but the page starts at its default button
  Command5 = frame.Command5;
  move(152, 124);

  connect(Command3, &QPushButton::clicked, this, &Form5::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form5::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

void Form5::Load() { Sleep(100); }

void Form5::Command3_Click() {
  Step([this] { GoBack(*this, Use<Form3>()); });
}

void Form5::Command4_Click() {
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
