#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/picture.h"

// A part of a metafile's drawing that is clipped: an SVG document of its own, drawn only where
// every mask covers (or, for an inverted mask, where it does not). Each mask is an SVG document
// of the clip shape, laid out like the drawing.
struct SvgLayer {
  struct Mask {
    QByteArray svg;
    bool inverted = false;
  };
  QByteArray svg;
  std::vector<Mask> masks;
};

// A metafile turned into SVG and drawn through Qt's SVG renderer, so it keeps its vectors and is
// drawn sharp at any size.
class SvgMetafile : public MetafileDrawing {
 public:
  // `viewBox` is the part of the SVG's user space that the metafile's frame covers; the frame
  // measures widthHiMetric x heightHiMetric. A drawing with clipped parts comes as `layers`,
  // drawn one over the other; without them `svg` is drawn whole.
  SvgMetafile(QByteArray svg, QRectF viewBox, std::int32_t widthHiMetric,
              std::int32_t heightHiMetric, std::vector<SvgLayer> layers = {});

  int NaturalWidth() const override;
  int NaturalHeight() const override;
  std::int32_t WidthHiMetric() const { return widthHiMetric_; }
  std::int32_t HeightHiMetric() const { return heightHiMetric_; }

  void Draw(Surface& target, int x, int y, int w, int h) const override;

  // Renders onto a transparent image of `imageSize` pixels, with the frame's natural pixel
  // coordinate (nx, ny) landing on image pixel (nx * scaleX + offsetX, ny * scaleY + offsetY);
  // nothing outside `clip` (natural pixels) is drawn.
  QImage Render(QSize imageSize, double scaleX, double scaleY, double offsetX, double offsetY,
                QRectF clip) const;

  // The frame's size in pixels at 96 dots per inch, unrounded.
  double NaturalWidthF() const;
  double NaturalHeightF() const;

 private:
  QByteArray svg_;
  std::vector<SvgLayer> layers_;
  QRectF viewBox_;
  std::int32_t widthHiMetric_;
  std::int32_t heightHiMetric_;
};

// Converts metafile bytes; throw std::runtime_error with the reason when the bytes are not a
// complete metafile of that kind.
std::shared_ptr<const SvgMetafile> LoadWmf(std::span<const std::uint8_t> bytes);
std::shared_ptr<const SvgMetafile> LoadEmf(std::span<const std::uint8_t> bytes);

// Draws `image` (premultiplied ARGB) onto `target` at (x, y): every pixel's raster-operation
// result is mixed with what the target held by the pixel's opacity.
void CompositeImage(Surface& target, int x, int y, const QImage& image, std::uint32_t rop);
