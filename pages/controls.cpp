/*
 * Builds the pieces the wizard's windows share: the application-wide look, a line drawn as a
 * control of its own, makers for buttons, labels and the side picture, and the PageWindow base.
 * PageWindow runs Load once on its first showing, runs Unload when closed and swallows a bare
 * Escape. BuildFrame lays out the side picture, the separator and the button row of a page and
 * returns them in a Frame.
 */
#include "pages/controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QThread>
#include <algorithm>

#include "pages/artwork.h"

void ApplyLook(QApplication& application, UiLanguage language) {
  SetUiLanguage(language);
  // When Fusion cannot be created, the current style stays.
  if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(fusion);
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(12);  // 9 points on a 96 dpi screen: the controls are sized for it
  QApplication::setFont(font);
  // Frames carry their caption on the border line, so controls placed 16 pixels down sit inside.
  application.setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 6px; padding: 0 2px; }"));
  QApplication::setWindowIcon(Artwork::WindowIcon());
}

void TabToCheckedOption(std::initializer_list<QRadioButton*> group) {
  const QList<QRadioButton*> options(group);
  // Every option gets StrongFocus while none is checked; otherwise only the checked one does.
  // Example: with three options and the second checked, the first and third get ClickFocus.
  const auto update = [options] {
    const bool anyChecked =
        std::any_of(options.begin(), options.end(), [](auto* o) { return o->isChecked(); });
    for (QRadioButton* option : options)
      option->setFocusPolicy(!anyChecked || option->isChecked() ? Qt::StrongFocus
                                                                : Qt::ClickFocus);
  };
  // The list is copied into each connection, and each connection has its option as context, so it
  // ends when that option is destroyed.
  for (QRadioButton* option : options) QObject::connect(option, &QRadioButton::toggled, option, update);
  // Run once now so the focus policies match the starting state before any toggle.
  update();
}

QFont HeiFont(double points, bool bold) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("SimHei"), QStringLiteral("黑体"), QStringLiteral("WenQuanYi Micro Hei")});
  // Points to pixels at 96 dpi, rounded: 9 points gives 12 pixels, and 10.5 points gives 14.
  font.setPixelSize(static_cast<int>(points * 96.0 / 72.0 + 0.5));
  font.setBold(bold);
  return font;
}

LineControl::LineControl(QWidget* parent, const char* name, int x1, int y1, int x2, int y2,
                         Colour colour, int width)
    : QWidget(parent), x1_(x1), y1_(y1), x2_(x2), y2_(y2), colour_(colour), width_(width) {
  setObjectName(QString::fromLatin1(name));
  // Mouse events pass through the line to the controls beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  // The box spans both end points plus the width, so a 1-pixel line from (8, 304) to (424, 304) is
  // 417 x 1.
  setGeometry(left, top, std::abs(x2 - x1) + width, std::abs(y2 - y1) + width);
}

void LineControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor colour(RedOf(colour_), GreenOf(colour_), BlueOf(colour_));
  const int left = std::min(x1_, x2_);
  const int top = std::min(y1_, y2_);
  // Filled as a band of the line's width, so a 2-pixel line covers exactly two rows of pixels.
  if (y1_ == y2_) {
    p.fillRect(0, 0, std::abs(x2_ - x1_), width_, colour);
  } else if (x1_ == x2_) {
    p.fillRect(0, 0, width_, std::abs(y2_ - y1_), colour);
  } else {
    p.setPen(QPen(colour, width_));
    // A diagonal line is shifted into the control's own coordinates, so it runs from corner to
    // corner of its box.
    p.drawLine(x1_ - left, y1_ - top, x2_ - left, y2_ - top);
  }
}

QLabel* MakeSidePicture(QWidget* parent, int x, int y, int width, int height) {
  auto* image = new QLabel(parent);
  image->setObjectName(QStringLiteral("Image1"));
  image->setFrameShape(QFrame::Box);
  image->setLineWidth(1);
  // The picture is stretched to fill the label, whatever width and height are given.
  image->setScaledContents(true);
  image->setPixmap(QPixmap::fromImage(Artwork::SidePicture()));
  image->setGeometry(x, y, width, height);
  return image;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                        int width, int height) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, width, height);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y,
                  int width, int height) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setGeometry(x, y, width, height);
  return label;
}

PageWindow::PageWindow(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(tr("BrennixICO图标转换器"));
  setWindowIcon(Artwork::WindowIcon());
  setFixedSize(kClientWidth, kClientHeight);
}

void PageWindow::setVisible(bool visible) {
  // The flag is set before Load runs, so a showing triggered from inside Load does not load the
  // page again.
  if (visible && !loaded_) {
    loaded_ = true;
    Load();
  }
  QDialog::setVisible(visible);
}

void PageWindow::showEvent(QShowEvent* event) {
  // Not the dialog's own handler, which centres a window shown for the first time: the first
  // page stands where the windowing system puts new windows, the others where navigation puts
  // them.
  QWidget::showEvent(event);
}

void PageWindow::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

void PageWindow::keyPressEvent(QKeyEvent* event) {
  // A page has no cancel key: Escape must not hide it behind the wizard's back.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

PageWindow::Frame PageWindow::BuildFrame(int imageHeight, const QString& command4Caption,
                                         bool backAndCancel) {
  Frame frame;
  frame.Image1 = MakeSidePicture(this, 8, 16, 145, imageHeight);
  // The separator and the button row have fixed positions (the line at y 304, the buttons at y
  // 312), whatever imageHeight is.
  frame.Line1 = new LineControl(this, "Line1", 8, 304, 424, 304);
  frame.Command6 = MakeButton(this, "Command6", tr("关于"), 16, 312, 81, 25);
  if (backAndCancel) {
    frame.Command3 = MakeButton(this, "Command3", tr("后退(&B)"), 200, 312, 65, 25);
  }
  frame.Command4 = MakeButton(this, "Command4", command4Caption, 264, 312, 65, 25);
  // As the dialog's default button, Command4 is pressed by Enter.
  frame.Command4->setDefault(true);
  // Without backAndCancel, Command3 and Command5 stay null in the returned Frame.
  if (backAndCancel) {
    frame.Command5 = MakeButton(this, "Command5", tr("放弃(&C)"), 352, 312, 65, 25);
  }
  return frame;
}

// The calling thread is blocked; it handles no events while it sleeps.
void Sleep(unsigned milliseconds) { QThread::msleep(milliseconds); }
