/*
 * Lets the user pick the icon-sized piece of the settings page's source picture that crop mode
 * cuts out. The picture is shown at natural size inside a clipped viewport, and scrolling moves
 * the picture box to negative offsets. Dragging with the left button moves a dashed outline and
 * redraws a preview of the piece under it. Positions travel in twips: the picture box reports
 * mouse places multiplied by 15, the dialog keeps them in shapeLeft_ and shapeTop_, and converts
 * them back to pixels for display and for the cut. Load prepares and shows the dialog; OK writes
 * the chosen corner to State and hands control back to the settings page.
 */
#include "pages/Crop.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

#include "app/step.h"
#include "convert/convert.h"
#include "pages/Form3.h"
#include "pages/controls.h"
#include "pages/windows.h"
#include "picture/pictures.h"
#include "picture/qt_images.h"

using namespace BuildandEnd;

// Rounds to whole twips first, then truncates in the integer division, unlike ToPixels, which
// rounds the pixel value: 23 twips gives 1 here but 2 there, while 22 twips gives 1 in both.
int WholePixels(double twips) {
  return static_cast<int>(std::lround(twips) / kTwipsPerPixel);
}

namespace {

// Used to place widgets at the nearest pixel; the stored corner and the numbers shown use
// WholePixels instead.
int ToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

QLineEdit* MakeReadOnlyField(QWidget* parent, const char* name, int x, int y) {
  // Starts at "0", which matches the outline at the top-left corner where Load puts it.
  auto* field = new QLineEdit(QStringLiteral("0"), parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setReadOnly(true);
  field->setGeometry(x, y, 89, 19);
  return field;
}

// Disabled with an empty range until Load decides from the picture's size whether it can scroll; a
// single step moves 10 twips and a page 100.
QScrollBar* MakeScrollBar(QWidget* parent, const char* name, Qt::Orientation orientation, int x,
                          int y, int width, int height) {
  auto* bar = new QScrollBar(orientation, parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(x, y, width, height);
  bar->setSingleStep(10);
  bar->setPageStep(100);
  bar->setRange(0, 0);
  bar->setEnabled(false);
  return bar;
}

}  // namespace

// ---- CropPictureBox ------------------------------------------------------------------------

CropPictureBox::CropPictureBox(QWidget* parent) : QWidget(parent) {
  // The box paints every pixel itself from the cached image, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CropPictureBox::SetPicture(const ::Picture& picture) {
  picture_ = picture;
  // The cache is dropped so the next paint renders the new picture instead of reusing pieces of
  // the old one.
  shown_ = QImage();
  shownRect_ = QRect();
  // Without a picture the box has nothing to show and nothing to scroll.
  resize(picture_.PixelWidth(), picture_.PixelHeight());
  update();
}

void CropPictureBox::paintEvent(QPaintEvent* event) {
  // Renders only when the requested area lies outside what was drawn last; a repaint inside
  // shownRect_, as when the outline moves over it, is copied from shown_ without touching the
  // picture.
  if (!shownRect_.contains(event->rect())) {
    // Draw everything that can be seen now, so moving the outline repaints from memory.
    const QRect piece = visibleRegion().boundingRect().united(event->rect());
    Surface surface(piece.width(), piece.height(), RGB(0, 0, 0));
    Step([&] {
      // Source and destination have the piece's size, so the picture is copied at 1:1 from offset
      // (piece.x(), piece.y()) to the surface's origin.
      PaintPicture(surface, picture_, 0, 0, piece.width(), piece.height(), piece.x(), piece.y(),
                   piece.width(), piece.height());
    });
    shown_ = ImageFromSurface(surface);
    shownRect_ = piece;
  }
  QPainter painter(this);
  // The cached image starts at shownRect_'s corner, so the requested rectangle is shifted by that
  // corner to find its pixels in shown_.
  painter.drawImage(event->rect().topLeft(), shown_,
                    event->rect().translated(-shownRect_.topLeft()));
}

// Accepting the press keeps it from passing to the parents, so the moves that follow while the
// button is held come to this box.
void CropPictureBox::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CropPictureBox::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  // The position is in the box's own pixels, which stay picture coordinates however far the box is
  // scrolled; it is sent on in twips.
  emit MouseMove(event->buttons(), at.x() * kTwipsPerPixel, at.y() * kTwipsPerPixel);
}

// ---- ShapeOutline --------------------------------------------------------------------------

ShapeOutline::ShapeOutline(QWidget* parent) : QWidget(parent) {
  // Presses and drags over the outline fall through to the picture box beneath, so a drag can
  // start anywhere on it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeOutline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Shrunk by one so the right and bottom edges of a one-pixel pen fall inside the widget.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(box);
  // Dashes over the solid black line leave alternating black and white segments, so the outline
  // shows on light and dark pictures.
  painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
  painter.drawRect(box);
}

// ---- Crop ----------------------------------------------------------------------------------

Crop::Crop() {
  setObjectName(QStringLiteral("Crop"));
  // A dialog border without a close box or minimise and maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(tr("裁剪设置"));
  // The designed area holds every control with an even margin around them.
  setFixedSize(529, 242);

  Label1 = MakeLabel(this, "Label1", tr("Icon:"), 384, 8, 33, 17);
  // Beside "Icon:", where it can be read.
  Label2 = MakeLabel(this, "Label2", QString(), 420, 8, 0, 17);
  Label2->setWordWrap(false);

  Picture2 = new QFrame(this);
  Picture2->setObjectName(QStringLiteral("Picture2"));
  Picture2->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Picture2->setGeometry(8, 8, kViewportWidth / kTwipsPerPixel, kViewportHeight / kTwipsPerPixel);
  Picture2Inside = new QWidget(Picture2);
  Picture2Inside->setObjectName(QStringLiteral("Picture2Inside"));
  // Takes the frame's contents rectangle, so the picture and scroll bars, its children, are
  // clipped inside the sunken border.
  Picture2Inside->setGeometry(Picture2->contentsRect());

  Picture3 = new CropPictureBox(Picture2Inside);
  Picture3->setObjectName(QStringLiteral("Picture3"));
  Picture3->setGeometry(Picture2Inside->rect());
  Shape1 = new ShapeOutline(Picture3);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  // A starting size only; Load resizes it to the icon side.
  Shape1->setGeometry(0, 0, 33, 25);

  // Children of the inner area, over the picture's right and bottom edges; Load raises them so the
  // picture box moving beneath never covers them.
  VScroll1 = MakeScrollBar(Picture2Inside, "VScroll1", Qt::Vertical, 342, 0, 20, 223);
  HScroll1 = MakeScrollBar(Picture2Inside, "HScroll1", Qt::Horizontal, 0, 202, 342, 20);

  Frame1 = new QGroupBox(tr("裁剪预览"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(376, 40, 145, 153);
  Picture1 = new QFrame(Frame1);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Picture1->setGeometry(48, 32, 41, 41);
  Picture1Image = new PictureBox(Picture1);
  Picture1Image->setObjectName(QStringLiteral("Picture1Image"));
  Picture1Image->SetBackColor(RGB(0, 0, 0));
  Picture1Image->setGeometry(Picture1->contentsRect());
  Label3 = MakeLabel(Frame1, "Label3", tr("左:"), 8, 96, 25, 17);
  Text1 = MakeReadOnlyField(Frame1, "Text1", 40, 96);
  Label4 = MakeLabel(Frame1, "Label4", tr("上:"), 8, 120, 33, 17);
  Text2 = MakeReadOnlyField(Frame1, "Text2", 40, 120);

  Command1 = MakeButton(this, "Command1", tr("确定(&OK)"), 384, 208, 129, 25);
  Command1->setDefault(true);
  Command1->setAutoDefault(true);

  connect(Picture3, &CropPictureBox::MouseMove, this, &Crop::Picture3_MouseMove);
  connect(HScroll1, &QScrollBar::valueChanged, this, &Crop::HScroll1_Change);
  connect(VScroll1, &QScrollBar::valueChanged, this, &Crop::VScroll1_Change);
  connect(Command1, &QPushButton::clicked, this, &Crop::Command1_Click);
}

// The crop side follows the settings page's size choice: 16 for Option1, 32 for Option2, otherwise
// 48, and 48 when no settings page exists.
int Crop::IconSide() const {
  Form3* settings = Existing<Form3>();
  if (!settings) return 48;
  return settings->Option1->isChecked() ? 16 : settings->Option2->isChecked() ? 32 : 48;
}

void Crop::Load() {
  Step([this] {
    Label2->setText(State.CropSizeCaption);
    Label2->adjustSize();
  });
  // Resizes the picture box to the picture's natural size, which the scroll steps below read back.
  Step([this] { Picture3->SetPicture(State.CropSourcePicture); });
  // The scroll ranges in twips, as designed; a picture of any size can be scrolled over whole,
  // and one that fits never gets a negative range.
  const int insideWidth = Picture2->contentsRect().width() * kTwipsPerPixel;
  const int insideHeight = Picture2->contentsRect().height() * kTwipsPerPixel;
  Step([&] {
    const int pictureWidth = Picture3->width() * kTwipsPerPixel;
    // A bar is enabled when the picture exceeds the inside less 330 twips; its maximum is the
    // picture size less 5130 twips. Example: a 500-pixel-wide picture is 7500 twips, giving a
    // maximum of 2370, which HScroll1_Change turns into a shift of -158 pixels.
    if (insideWidth - (kScrollBarThickness + 30) < pictureWidth) {
      HScroll1->setValue(0);
      HScroll1->setEnabled(true);
      HScroll1->setMaximum(
          std::max(0, pictureWidth - (kViewportWidth - kScrollBarThickness - 60)));
    } else {
      HScroll1->setEnabled(false);
    }
  });
  Step([&] {
    const int pictureHeight = Picture3->height() * kTwipsPerPixel;
    if (insideHeight - (kScrollBarThickness + 30) < pictureHeight) {
      VScroll1->setValue(0);
      VScroll1->setEnabled(true);
      VScroll1->setMaximum(
          std::max(0, pictureHeight - (kViewportHeight - kScrollBarThickness - 60)));
    } else {
      VScroll1->setEnabled(false);
    }
  });
  const int side = IconSide();
  Step([&] {
    Shape1->resize(side, side);
    Picture1->resize(side, side);
    // The image inside the border is the side less both frame widths, never below 0.
    Picture1Image->SetSize(std::max(0, side - 2 * Picture1->frameWidth()),
                           std::max(0, side - 2 * Picture1->frameWidth()));
  });
  Step([&] {
    const double frameWidth = Frame1->width() * kTwipsPerPixel;
    // Centres the preview in Frame1: for its 145-pixel width (2175 twips) and a 32-pixel side,
    // left is 1087.5 - 240 = 847.5 twips, which ToPixels rounds to 57 pixels.
    const double left = frameWidth / 2 - side * kTwipsPerPixel * 0.5;
    Picture1->move(ToPixels(left), Picture1->y());
  });
  Step([this] {
    HScroll1->raise();
    VScroll1->raise();
  });
  Step([this] {
    // Kept over the settings page by the window manager, and out of the task bar; told before
    // the window first appears.
    Form3* settings = Existing<Form3>();
    if (settings && settings->windowHandle()) {
      // winId creates the native window, so windowHandle has one to attach the transient parent
      // to.
      winId();
      if (QWindow* own = windowHandle()) own->setTransientParent(settings->windowHandle());
    }
  });
  Step([this] {
    move(111, 136);
    show();
    move(111, 136);
    raise();
    activateWindow();
  });
  // Places the outline at the corner and draws its first preview by the same path a drag takes.
  Picture3_MouseMove(Qt::LeftButton, 0, 0);
}

void Crop::Picture3_MouseMove(Qt::MouseButtons buttons, double x, double y) {
  // Only the left button alone counts; a drag with another button added is ignored.
  if (buttons != Qt::LeftButton) return;
  Step([&] {
    // Each axis is checked on its own: a drag past the left edge still moves the outline
    // vertically, while the negative coordinate leaves the left place and its text as they were.
    if (x < 0) return;
    shapeLeft_ = x;
    Shape1->move(ToPixels(x), Shape1->y());
    Text1->setText(QString::number(WholePixels(x)));
  });
  Step([&] {
    if (y < 0) return;
    shapeTop_ = y;
    Shape1->move(Shape1->x(), ToPixels(y));
    Text2->setText(QString::number(WholePixels(y)));
  });
  Step([this] {
    Picture1Image->Cls();
    Picture1Image->Refresh();
  });
  Step([this] {
    // The piece under the outline at natural size, as the settings page will cut it.
    const int side = Picture1->width();
    const Surface piece =
        RenderPicture(Picture3->Picture(), {side, side, RenderMode::Crop, WholePixels(shapeLeft_),
                                            WholePixels(shapeTop_)});
    Picture1Image->hDC().BitBlt(0, 0, piece.Width(), piece.Height(), piece, 0, 0);
  });
}

void Crop::HScroll1_Change(int value) {
  // The value is the picture's offset in twips; the box moves left by it in pixels, which brings
  // that part of the picture into the viewport.
  Step([&] { Picture3->move(-ToPixels(value), Picture3->y()); });
}

void Crop::VScroll1_Change(int value) {
  Step([&] { Picture3->move(Picture3->x(), -ToPixels(value)); });
}

void Crop::Command1_Click() {
  // Guards against a second run, as when closeEvent follows for a dialog this already hid.
  if (closing_) return;
  closing_ = true;
  Step([this] { hide(); });
  // A large photo is held by the settings page's cache while its file is current; held here as
  // well, it would outlive the file and sit beside the next one's decode.
  Step([this] {
    State.CropSourcePicture = ::Picture();
    Picture3->SetPicture(::Picture());
  });
  Step([this] {
    // Stored in whole pixels, the unit the crop render request takes.
    State.CropLeft = WholePixels(shapeLeft_);
    State.CropTop = WholePixels(shapeTop_);
  });
  Step([] {
    Form3* settings = Existing<Form3>();
    if (!settings) return;
    // Re-enables the settings page that Form3::Command1_Click disabled before opening this dialog.
    settings->setEnabled(true);
    settings->activateWindow();
    settings->setFocus();
    // The preview shows the chosen piece at once, whether or not the page was uncovered.
    settings->Picture1_Paint();
  });
  Step([this] { Window(kName).DropIf(this); });
}

void Crop::reject() {}

void Crop::closeEvent(QCloseEvent* event) {
  // Closed by the window manager all the same: taken as OK, so the page beneath comes back.
  Command1_Click();
  // Accepted after the OK path runs, so the window closes as well as hides.
  event->accept();
}
