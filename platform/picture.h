#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/rgba.h"
#include "platform/surface.h"

// HiMetric units (0.01 mm) against pixels at 96 dots per inch.
std::int32_t PixelsToHiMetric(int pixels);
int HiMetricToPixels(std::int32_t himetric);

// A vector drawing behind a metafile picture, drawn at whatever size it is painted. The
// implementation (libwmf, libemf2svg) lives in picture/.
class MetafileDrawing {
 public:
  virtual ~MetafileDrawing() = default;
  // Natural size in pixels at 96 dots per inch.
  virtual int NaturalWidth() const = 0;
  virtual int NaturalHeight() const = 0;
  // Draws the whole drawing over what `target` holds, scaled into w x h at (x, y).
  virtual void Draw(Surface& target, int x, int y, int w, int h) const = 0;
  // Draws the source rectangle (x2, y2, width2, height2) of the drawing, in natural pixels,
  // scaled into the rectangle (x1, y1, width1, height1) of `target`, combined by `rop` where the
  // drawing can say where it covers. By default the whole drawing is drawn scaled and placed so
  // that the source rectangle lands on the target's.
  virtual void Paint(Surface& target, int x1, int y1, int width1, int height1, double x2,
                     double y2, double width2, double height2, std::uint32_t rop) const;
  // An image of width x height holding the whole drawing scaled into the rectangle (x, y, w, h),
  // straight alpha where it leaves the background. By default it is drawn opaque over black.
  virtual RgbaBitmap Render(int width, int height, int x, int y, int w, int h) const;
  // Whether one drawing costs so much (about a second) that it should be drawn once and reduced
  // rather than drawn anew at each size.
  virtual bool Heavy() const { return false; }
};

// An icon: colour bits and a mask of the same size (mask white = transparent, black = opaque).
struct Icon {
  Surface colour;
  Surface mask;
  int hotX = 0;
  int hotY = 0;
  // The colour table an indexed icon is saved with, at most 256 entries, every opaque pixel of
  // `colour` one of them; empty for an icon saved at 24 bits.
  std::vector<Colour> table;
};
// Each pixel's opacity from the icon's mask, row by row like its colour: black in the mask (the
// colour shows) is opaque, anything else transparent; all opaque when the mask does not match.
std::vector<std::uint8_t> MaskOpacity(const Icon& icon);
// An icon handed to a caller, who owns it; it is released when the pointer goes.
using IconPtr = std::unique_ptr<Icon>;

// A picture object: nothing, a bitmap, a metafile or an icon, with a natural size in HiMetric.
// A value type; copies share the immutable content.
class Picture {
 public:
  enum class Kind { None, Bitmap, Metafile, Icon };

  Picture() = default;
  static Picture FromBitmap(Surface bitmap);
  // A bitmap decoded at a reduced size: the picture keeps the natural size of the original
  // (naturalWidth x naturalHeight pixels) and is drawn by mapping natural coordinates onto the
  // smaller bitmap. `alpha` is empty (opaque) or one byte per bitmap pixel, 0 = transparent.
  static Picture FromBitmap(Surface bitmap, int naturalWidth, int naturalHeight,
                            std::vector<std::uint8_t> alpha = {});
  // A metafile's natural size is its frame; given in HiMetric it is kept exactly, otherwise it is
  // taken from the drawing's natural size in pixels.
  static Picture FromMetafile(std::shared_ptr<const MetafileDrawing> drawing,
                              std::int32_t widthHiMetric = 0, std::int32_t heightHiMetric = 0);
  static Picture FromIcon(Icon icon);

  Kind Type() const { return kind_; }
  bool IsNothing() const { return kind_ == Kind::None; }
  std::int32_t Width() const { return width_; }    // HiMetric
  std::int32_t Height() const { return height_; }  // HiMetric
  int PixelWidth() const { return pixelWidth_; }
  int PixelHeight() const { return pixelHeight_; }

  // Present only for the matching kind; nullptr otherwise.
  const Surface* Bitmap() const { return bitmap_.get(); }
  const MetafileDrawing* Metafile() const { return metafile_.get(); }
  const struct Icon* IconImage() const { return icon_.get(); }
  // Opacity of a bitmap picture's pixels, one byte each, row by row like Bitmap(); empty when
  // every pixel is opaque.
  std::span<const std::uint8_t> Alpha() const {
    return alpha_ ? std::span<const std::uint8_t>(*alpha_) : std::span<const std::uint8_t>();
  }

 private:
  Kind kind_ = Kind::None;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  std::shared_ptr<const Surface> bitmap_;
  std::shared_ptr<const MetafileDrawing> metafile_;
  std::shared_ptr<const struct Icon> icon_;
  std::shared_ptr<const std::vector<std::uint8_t>> alpha_;
};
