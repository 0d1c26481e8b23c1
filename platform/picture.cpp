/*
 * Builds `Picture` values from bitmaps, metafiles and icons, and converts between pixels at 96
 * dots per inch and HiMetric. Each factory sets the kind, the pixel size and the HiMetric size,
 * then moves the content into a shared pointer to const. It also gives `MetafileDrawing` a default
 * `Paint` and `Render` built on `Draw`, and turns an icon's mask into per-pixel opacity.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cmath>

std::int32_t PixelsToHiMetric(int pixels) {
  // One inch is 96 pixels or 2540 HiMetric, so 96 gives 2540 and 1 gives 26.46, rounded to 26.
  return static_cast<std::int32_t>(std::lround(pixels * 2540.0 / 96.0));
}

int HiMetricToPixels(std::int32_t himetric) {
  // The inverse scale: 2540 gives 96, and 26 gives 25.99, rounded to 26.
  return static_cast<int>(std::lround(himetric * 96.0 / 2540.0));
}

Picture Picture::FromBitmap(Surface bitmap) {
  Picture p;
  p.kind_ = Kind::Bitmap;
  p.pixelWidth_ = bitmap.Width();
  p.pixelHeight_ = bitmap.Height();
  p.width_ = PixelsToHiMetric(p.pixelWidth_);
  p.height_ = PixelsToHiMetric(p.pixelHeight_);
  p.bitmap_ = std::make_shared<const Surface>(std::move(bitmap));
  return p;
}

Picture Picture::FromBitmap(Surface bitmap, int naturalWidth, int naturalHeight,
                            std::vector<std::uint8_t> alpha) {
  // Counted before `bitmap` is moved away; a negative height counts as no rows.
  const auto pixels = static_cast<std::size_t>(bitmap.Width()) *
                      static_cast<std::size_t>(std::max(bitmap.Height(), 0));
  Picture p = FromBitmap(std::move(bitmap));
  // The natural size replaces the bitmap's own only when both sides are positive.
  if (naturalWidth > 0 && naturalHeight > 0) {
    p.pixelWidth_ = naturalWidth;
    p.pixelHeight_ = naturalHeight;
    p.width_ = PixelsToHiMetric(naturalWidth);
    p.height_ = PixelsToHiMetric(naturalHeight);
  }
  // An alpha that does not match the bitmap, or that is opaque everywhere, is not kept.
  if (alpha.size() == pixels &&
      std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 255; })) {
    p.alpha_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(alpha));
  }
  return p;
}

Picture Picture::FromMetafile(std::shared_ptr<const MetafileDrawing> drawing,
                              std::int32_t widthHiMetric, std::int32_t heightHiMetric) {
  Picture p;
  // A null drawing yields a picture of kind None.
  if (!drawing) return p;
  p.kind_ = Kind::Metafile;
  p.pixelWidth_ = drawing->NaturalWidth();
  p.pixelHeight_ = drawing->NaturalHeight();
  p.width_ = widthHiMetric > 0 ? widthHiMetric : PixelsToHiMetric(p.pixelWidth_);
  p.height_ = heightHiMetric > 0 ? heightHiMetric : PixelsToHiMetric(p.pixelHeight_);
  p.metafile_ = std::move(drawing);
  return p;
}

void MetafileDrawing::Paint(Surface& target, int x1, int y1, int width1, int height1, double x2,
                            double y2, double width2, double height2, std::uint32_t) const {
  // A zero source size would divide by zero below.
  if (width1 == 0 || height1 == 0 || width2 == 0 || height2 == 0) return;
  const double sx = width1 / width2, sy = height1 / height2;
  // Source (10, 0, 50, 50) into target (0, 0, 100, 100) gives sx = 2, so the drawing goes at x =
  // -20 at twice its natural width, and source x 10 lands on target x 0.
  Draw(target, static_cast<int>(std::lround(x1 - x2 * sx)),
       static_cast<int>(std::lround(y1 - y2 * sy)),
       static_cast<int>(std::lround(NaturalWidth() * sx)),
       static_cast<int>(std::lround(NaturalHeight() * sy)));
}

RgbaBitmap MetafileDrawing::Render(int width, int height, int x, int y, int w, int h) const {
  // Drawn over black and given alpha 255 everywhere, so the image is always opaque.
  Surface surface(width, height, RGB(0, 0, 0));
  Draw(surface, x, y, w, h);
  RgbaBitmap out(width, height);
  const auto pixels = surface.Pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = RedOf(pixels[i]);
    p[1] = GreenOf(pixels[i]);
    p[2] = BlueOf(pixels[i]);
    p[3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> MaskOpacity(const Icon& icon) {
  std::vector<std::uint8_t> opacity(icon.colour.Pixels().size(), 255);
  if (icon.mask.Width() == icon.colour.Width() && icon.mask.Height() == icon.colour.Height()) {
    const auto mask = icon.mask.Pixels();
    // Pixels are compared one for one, which relies on the mask's size matching the colour's.
    for (std::size_t i = 0; i < opacity.size(); ++i) opacity[i] = mask[i] == RGB(0, 0, 0) ? 255 : 0;
  }
  return opacity;
}

Picture Picture::FromIcon(struct Icon icon) {
  Picture p;
  p.kind_ = Kind::Icon;
  p.pixelWidth_ = icon.colour.Width();
  p.pixelHeight_ = icon.colour.Height();
  p.width_ = PixelsToHiMetric(p.pixelWidth_);
  p.height_ = PixelsToHiMetric(p.pixelHeight_);
  p.icon_ = std::make_shared<const struct Icon>(std::move(icon));
  return p;
}
