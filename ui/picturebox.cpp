/*
 * Keeps the box's drawing in an off-screen Surface and shows it through a cached QImage. Every
 * drawing call or size change goes through Changed, which marks the cache stale and schedules a
 * repaint. paintEvent rebuilds the QImage once after any number of changes and copies only the
 * exposed rectangle. Resizes, whether from SetSize or from the layout, carry the surface along and
 * keep its overlapping top-left part.
 */
#include "ui/picturebox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cstdlib>

#include "picture/pictures.h"
#include "picture/qt_images.h"

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  // The widget's size at construction may be unset, so negatives are clamped; resizeEvent later
  // brings the surface to the real size.
  surface_ = Surface(std::max(width(), 0), std::max(height(), 0));
  surface_.SetBackColour(RGB(0, 0, 0));
  surface_.Fill(surface_.BackColour());
  // paintEvent fills every exposed pixel itself, so Qt is told to skip erasing the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::SetBackColor(Colour colour) {
  surface_.SetBackColour(colour);
  Changed();
}

void PictureBox::Cls() {
  surface_.Fill(surface_.BackColour());
  Changed();
}

void PictureBox::PaintPicture(const ::Picture& picture, int x1, int y1, int width1, int height1,
                              int x2, int y2, int width2, int height2, std::uint32_t rop) {
  ::PaintPicture(surface_, picture, x1, y1, width1, height1, x2, y2, width2, height2, rop);
  Changed();
}

void PictureBox::Line(int x1, int y1, int x2, int y2, Colour colour, LineStyle style) {
  switch (style) {
    case LineStyle::FilledBox:
      // Both corners are inclusive: (2,3) to (0,3) fills x 0..2 on row 3, giving width 3 and
      // height 1.
      surface_.FillRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1,
                        std::abs(y2 - y1) + 1, colour);
      break;
    case LineStyle::Box: {
      const int l = std::min(x1, x2), r = std::max(x1, x2);
      const int t = std::min(y1, y2), b = std::max(y1, y2);
      // The outline is four one-pixel strips (top, bottom, left, right), so the corners are
      // painted twice.
      surface_.FillRect(l, t, r - l + 1, 1, colour);
      surface_.FillRect(l, b, r - l + 1, 1, colour);
      surface_.FillRect(l, t, 1, b - t + 1, colour);
      surface_.FillRect(r, t, 1, b - t + 1, colour);
      break;
    }
    case LineStyle::Line: {
      // Bresenham, stopping before the end point as line drawing on device contexts does.
      const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
      const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
      int err = dx + dy, x = x1, y = y1;
      while (x != x2 || y != y2) {
        surface_.SetPixel(x, y, colour);
        const int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y += sy;
        }
      }
      break;
    }
  }
  Changed();
}

::Picture PictureBox::Image() const { return ::Picture::FromBitmap(surface_); }

void PictureBox::SetPicture(const ::Picture& picture) {
  picture_ = picture;
  // A picture of kind nothing leaves the size unchanged even with AutoSize on.
  if (autoSize_ && !picture_.IsNothing()) SetSize(picture_.PixelWidth(), picture_.PixelHeight());
  // Sizing before clearing means the clear and the draw act on the final surface.
  surface_.Fill(surface_.BackColour());
  DrawOwnPicture();
  Changed();
}

void PictureBox::DrawOwnPicture() {
  if (picture_.IsNothing()) return;
  const int w = picture_.PixelWidth(), h = picture_.PixelHeight();
  ::PaintPicture(surface_, picture_, 0, 0, w, h, 0, 0, w, h);
}

void PictureBox::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  ResizeSurface(width, height);
  resize(width, height);
}

void PictureBox::ResizeSurface(int width, int height) {
  // An unchanged size returns early, so repeated layout resizes keep both the image and the cached
  // QImage.
  if (width == surface_.Width() && height == surface_.Height()) return;
  // New area starts in the back colour; the old content is copied to the top-left, clipped on each
  // axis to the smaller of the old and new sizes.
  Surface grown(width, height, surface_.BackColour());
  grown.SetBackColour(surface_.BackColour());
  grown.BitBlt(0, 0, std::min(width, surface_.Width()), std::min(height, surface_.Height()),
               surface_, 0, 0);
  surface_ = std::move(grown);
  Changed();
}

void PictureBox::paintEvent(QPaintEvent* event) {
  if (!shownValid_) {
    shown_ = ImageFromSurface(surface_);
    shownValid_ = true;
  }
  QPainter painter(this);
  const Colour back = surface_.BackColour();
  // The back colour goes down first, so any part of the exposed rectangle the image does not cover
  // is still painted, as the opaque-paint attribute requires.
  painter.fillRect(event->rect(), QColor(RedOf(back), GreenOf(back), BlueOf(back)));
  painter.drawImage(event->rect().topLeft(), shown_, event->rect());
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  ResizeSurface(event->size().width(), event->size().height());
  QWidget::resizeEvent(event);
}
