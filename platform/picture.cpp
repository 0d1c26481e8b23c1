#include "platform/picture.h"

#include <cmath>

std::int32_t PixelsToHiMetric(int pixels) {
  return static_cast<std::int32_t>(std::lround(pixels * 2540.0 / 96.0));
}

int HiMetricToPixels(std::int32_t himetric) {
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

Picture Picture::FromMetafile(std::shared_ptr<const MetafileDrawing> drawing) {
  Picture p;
  if (!drawing) return p;
  p.kind_ = Kind::Metafile;
  p.pixelWidth_ = drawing->NaturalWidth();
  p.pixelHeight_ = drawing->NaturalHeight();
  p.width_ = PixelsToHiMetric(p.pixelWidth_);
  p.height_ = PixelsToHiMetric(p.pixelHeight_);
  p.metafile_ = std::move(drawing);
  return p;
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
