#include "pages/MskColor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "app/step.h"
#include "pages/Form3.h"
#include "pages/Form5.h"
#include "pages/Wait.h"
#include "pages/windows.h"

using namespace BuildandEnd;

MskColor::MskColor() {
  // A dialog border and a title, but no close box and no system menu; not in the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(tr("遮罩"));
  setFixedSize(kClientWidth, kClientHeight);
  move(111, 136);

  Picture3 = new PictureBox(this);
  Picture3->setObjectName(QStringLiteral("Picture3"));
  const QColor window = palette().color(QPalette::Window);
  Picture3->SetBackColor(RGB(static_cast<std::uint8_t>(window.red()),
                             static_cast<std::uint8_t>(window.green()),
                             static_cast<std::uint8_t>(window.blue())));
  Picture3->setGeometry(8, 8, 321, 321);
  Picture3->installEventFilter(this);

  myoP = new PictureBox(this);
  myoP->setObjectName(QStringLiteral("myoP"));
  myoP->SetBackColor(RGB(0, 0, 0));
  myoP->setGeometry(416, 32, 32, 32);

  Frame1 = new QGroupBox(tr("遮罩设置"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(368, 96, 129, 153);
  Option1 = new QButtonGroup(this);
  Option1->setExclusive(true);
  // Button-style options: each stays pressed while it is the chosen one.
  auto makeOption = [this](const char* name, const QString& caption, int y, int index) {
    QPushButton* option = MakeButton(Frame1, name, caption, 32, y, 65, 25);
    option->setCheckable(true);
    option->setAutoDefault(false);
    Option1->addButton(option, index);
    return option;
  };
  Option1_0 = makeOption("Option1_0", tr("像素方式"), 24, 0);
  Option1_1 = makeOption("Option1_1", tr("颜色方式"), 72, 1);
  Option1_2 = makeOption("Option1_2", tr("自动遮罩"), 120, 2);
  Option1_0->setChecked(true);

  Command2 = MakeButton(this, "Command2", tr("刷新(&R)"), 368, 264, 129, 25);
  Command2->setAutoDefault(false);
  Command1 = MakeButton(this, "Command1", tr("确定(&OK)"), 368, 304, 129, 25);
  Command1->setDefault(true);

  connect(Option1, &QButtonGroup::idClicked, this, &MskColor::Option1_Click);
  connect(Command2, &QPushButton::clicked, this, &MskColor::Command2_Click);
  connect(Command1, &QPushButton::clicked, this, &MskColor::Command1_Click);
}

void MskColor::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  Load();
}

void MskColor::Load() {
  Step([this] { MaskColour = kMaskColour; });
  Step([this] {
    myoP->Cls();
    myoP->SetPicture(Picture());
  });
  // Every load starts from the settings page's preview, as it was drawn for this file.
  Step([this] {
    const PictureBox& preview = *Use<Form3>().Picture1;
    myoP->SetSize(preview.width(), preview.height());
    myoP->SetPicture(preview.Image());
  });
  Step([this] { Picture3->Cls(); });
  Step([this] {
    geometry_ = MaskGrid::GeometryFor(State.IconSize, myoP->width());
    Picture3->SetSize(geometry_.viewSize, geometry_.viewSize);
    MaskGrid::DrawView(Picture3->hDC(), myoP->Picture(), geometry_);
  });
  Step([this] { CellSize = geometry_.cellSize; });
}

void MskColor::Redrawn() {
  Picture3->Refresh();
  myoP->Refresh();
}

void MskColor::Command2_Click() { Load(); }

void MskColor::Option1_Click(int index) {
  if (index == 2) {
    AutomaticMask();
  } else {
    MaskMode = static_cast<std::uint8_t>(index);
  }
}

void MskColor::AutomaticMask() {
  std::optional<std::int32_t> corner;
  Step([this, &corner] {
    corner = MaskGrid::PickColour(Picture3->hDC(), 1, 1);
    if (corner) CornerColour = *corner;
  });
  // A grid-coloured corner marks nothing; the button stays pressed and the mode as it was.
  if (!corner) return;
  Step([this] { setEnabled(false); });
  Step([] { QCoreApplication::processEvents(); });
  Step([] {
    auto& wait = Use<Wait>();
    wait.show();
    wait.activateWindow();
    wait.setFocus();
  });
  Step([this] {
    MaskGrid::MarkColour(Picture3->hDC(), myoP->hDC(), geometry_, CornerColour);
    Redrawn();
  });
  Step([this] { setEnabled(true); });
  Step([] { Window(WindowName::Wait).CloseIfOpen(); });
  // Back to pixel mode, with the button and the mode agreeing.
  Step([this] {
    Option1_0->setChecked(true);
    Option1_0->setFocus();
    Option1_Click(0);
  });
}

void MskColor::Picture3_MouseDown(Qt::MouseButton button, float x, float y) {
  if (button != Qt::LeftButton) return;
  if (MaskMode == kPixelMode) {
    Step([this, x, y] {
      if (const auto cell = MaskGrid::CellAt(geometry_, x, y)) {
        MaskGrid::MarkCell(Picture3->hDC(), myoP->hDC(), geometry_, cell->x, cell->y);
        Redrawn();
      }
    });
    return;
  }
  std::optional<std::int32_t> picked;
  Step([&] {
    picked = MaskGrid::PickColour(Picture3->hDC(), static_cast<int>(x), static_cast<int>(y));
  });
  if (!picked) return;  // the grid colour: a click on a line
  Step([this] { setEnabled(false); });
  Step([this, &picked] {
    MaskGrid::MarkColour(Picture3->hDC(), myoP->hDC(), geometry_, *picked);
    Redrawn();
  });
  Step([this] { setEnabled(true); });
}

void MskColor::Command1_Click() {
  if (handedBack_) return;
  handedBack_ = true;
  Step([this] { hide(); });
  // The picture first: the save page takes it up as soon as it is enabled.
  Step([this] { State.OutputPicture = myoP->Image(); });
  Step([] {
    auto& form5 = Use<Form5>();
    form5.setEnabled(true);
    form5.activateWindow();
    form5.setFocus();
  });
  Step([this] { Window(kName).DropIf(this); });
}

bool MskColor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Picture3 && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->position();
    Picture3_MouseDown(mouse->button(), static_cast<float>(at.x()), static_cast<float>(at.y()));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void MskColor::closeEvent(QCloseEvent* event) {
  // There is no close box, but a window manager may close the window anyway: that counts as OK,
  // so the save page is never left disabled.
  event->accept();
  Command1_Click();
}

void MskColor::keyPressEvent(QKeyEvent* event) {
  // There is no cancel: Escape must not hide the editor and leave the save page disabled.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
