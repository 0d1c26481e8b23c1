#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "platform/colour.h"
#include "platform/picture.h"
#include "platform/surface.h"

// A picture box with persistent drawing: it owns a Surface the size of the widget, which every
// drawing call changes and which the widget shows. Coordinates are pixels.
class PictureBox : public QWidget {
  Q_OBJECT

 public:
  enum class LineStyle { Line, Box, FilledBox };

  explicit PictureBox(QWidget* parent = nullptr);

  Colour BackColor() const { return surface_.BackColour(); }
  void SetBackColor(Colour colour);

  // Fills the persistent image with the background colour.
  void Cls();

  // Scaled copy of the source rectangle (x2, y2, width2, height2) of `picture`, in the picture's
  // natural pixels, into the rectangle (x1, y1, width1, height1) of the persistent image; see the
  // free PaintPicture in pictures.h.
  void PaintPicture(const ::Picture& picture, int x1, int y1, int width1, int height1, int x2,
                    int y2, int width2, int height2, std::uint32_t rop = RasterOp::kSrcCopy);

  // A line from (x1, y1) towards (x2, y2), the end point itself not drawn; a box outline or a
  // filled box with the two points as opposite corners, both included.
  void Line(int x1, int y1, int x2, int y2, Colour colour, LineStyle style = LineStyle::Line);
  // The colour at (x, y) of the persistent image, or -1 outside it.
  std::int32_t Point(int x, int y) const { return surface_.Point(x, y); }

  // The persistent image as a bitmap picture.
  ::Picture Image() const;
  // The box's picture: setting it clears the box to the background and draws the picture at its
  // natural size at (0, 0).
  const ::Picture& Picture() const { return picture_; }
  void SetPicture(const ::Picture& picture);
  // With AutoSize the box takes its picture's natural size whenever the picture is set.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on) { autoSize_ = on; }

  // Size of the box in pixels; the persistent image follows it, keeping what fits.
  void SetSize(int width, int height);

  // The drawing surface, for code that draws into it directly (cFileIcon). Call Refresh() after
  // changing it so the widget shows the change.
  const Surface& hDC() const { return surface_; }
  Surface& hDC() {
    Changed();
    return surface_;
  }
  void Refresh() { Changed(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ResizeSurface(int width, int height);
  // The surface changed: the shown image is rebuilt at the next paint.
  void Changed() {
    shownValid_ = false;
    update();
  }
  void DrawOwnPicture();

  Surface surface_;
  ::Picture picture_;
  bool autoSize_ = false;
  QImage shown_;
  bool shownValid_ = false;
};
