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

// One step of a metafile's clip region, in the order the records take them.
struct ClipStep {
  enum class Kind : std::uint8_t {
    Intersect,  // keep only what lies inside shape `value`
    Exclude,    // keep only what lies outside shape `value`
    Replace,    // shape `value` becomes the region
    Unclip,     // nothing is clipped
    Lose,       // a region we do not follow: drawn unclipped until replaced or restored
    Save,       // the region is saved
    Restore,    // `value` saved regions are taken back, the last of them becomes the region
  };
  Kind kind;
  int value = 0;
};

// A part of a metafile's drawing, drawn after the clip region has taken `steps` and only inside
// it: an SVG document of its own.
struct SvgLayer {
  std::vector<ClipStep> steps;
  QByteArray svg;
};

// A metafile turned into SVG and drawn through Qt's SVG renderer, so it keeps its vectors and is
// drawn sharp at any size.
class SvgMetafile : public MetafileDrawing {
 public:
  // `viewBox` is the part of the SVG's user space that the metafile's frame covers; the frame
  // measures widthHiMetric x heightHiMetric. A drawing with clipped parts comes as `layers`,
  // drawn one over the other, whose steps name `clipShapes` (SVG documents of each shape, laid
  // out like the drawing) by index; without layers `svg` is drawn whole.
  SvgMetafile(QByteArray svg, QRectF viewBox, std::int32_t widthHiMetric,
              std::int32_t heightHiMetric, std::vector<SvgLayer> layers = {},
              std::vector<QByteArray> clipShapes = {});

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

  // The steps the clip region takes over the whole drawing: each costs a mask the size of the
  // image drawn, every time the drawing is drawn.
  std::size_t ClipSteps() const;
  // The bytes of its SVG documents together: what is parsed and drawn each time it is drawn.
  std::size_t DocumentBytes() const;

 private:
  QByteArray svg_;
  std::vector<SvgLayer> layers_;
  std::vector<QByteArray> clipShapes_;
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
