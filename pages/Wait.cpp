/*
 * Shows the wait box: a frameless tool window whose raised panel border surrounds a fixed client
 * area holding one label. Load runs once, on the first showing, and moves the box later through
 * Step. Closing accepts the close and then, through Step, asks BuildandEnd to drop the window
 * under kName if it is this one.
 */
#include "pages/Wait.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/step.h"

Wait::Wait() {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(kBorder);
  // With kBorder 3 the outer size is 318 x 41: the 312 x 35 client area plus the border on both
  // sides.
  setFixedSize(312 + 2 * kBorder, 35 + 2 * kBorder);
  setWindowTitle(QString());

  Client = new QWidget(this);
  Client->setObjectName(QStringLiteral("Client"));
  Client->setGeometry(kBorder, kBorder, 312, 35);
  Label1 = MakeLabel(Client, "Label1", tr("请稍后") + QString(46, QLatin1Char('.')), 32,
                     8, 233, 17);
  Label1->setWordWrap(false);
}

void Wait::setVisible(bool visible) {
  if (visible && !loaded_) {
    loaded_ = true;
    Load();
  }
  QFrame::setVisible(visible);
}

void Wait::Load() {
  // Centred on the whole screen by the window's outer size.
  Step([this] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the box stays where it was placed.
    if (!screen) return;
    const QRect whole = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(whole.x() + whole.width() / 2 - outer.width() / 2,
         whole.y() + whole.height() / 2 - outer.height() / 2);
  });
}

void Wait::closeEvent(QCloseEvent* event) {
  event->accept();
  // Each showing makes a new wait box.
  Step([this] { BuildandEnd::Window(kName).DropIf(this); });
}
