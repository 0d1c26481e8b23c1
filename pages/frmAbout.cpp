#include "pages/frmAbout.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "app/step.h"
#include "pages/artwork.h"

frmAbout::frmAbout() {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(tr("关于"));
  setWindowIcon(Artwork::WindowIcon());
  setFixedSize(382, 248);
  move(156, 129);

  Label1 = MakeLabel(
      this, "Label1",
      tr("Brennix在线转换请登录(支持ICO分层)") + QLatin1Char(' ') + QString::fromLatin1(kAddress), 40, 48,
      305, 81);
  Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The two lines make an etched separator below the label.
  Line1_1 = new LineControl(this, "Line1_1", 6, 163, 377, 163, RGB(128, 128, 128), 1);
  Line1_0 = new LineControl(this, "Line1_0", 7, 164, 377, 164, RGB(255, 255, 255), 2);
}

void frmAbout::closeEvent(QCloseEvent* event) {
  event->accept();
  // The next About makes a new box.
  Step([this] { BuildandEnd::Window(kName).DropIf(this); });
}

// A box without buttons still closes the way every small window does.
void frmAbout::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}
