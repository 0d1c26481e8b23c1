/*
 * Copies straight-RGBA icon images into ARGB32 QImages, one pixel at a time.
 */
#include "convert/qt_images.h"

#include <QImage>

#include "convert/convert.h"
#include "icon/cFileIcon.h"

QImage ImageFromRgba(const RgbaBitmap& image) {
  QImage out(image.width, image.height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      // A pixel with zero alpha is written as all zeros, so any colour left in it never reaches
      // the QImage.
      line[x] = p[3] == 0 ? qRgba(0, 0, 0, 0) : qRgba(p[0], p[1], p[2], p[3]);
    }
  }
  return out;
}

QImage IconImageWithAlpha(const cFileIcon& icon, std::int32_t nIndex) {
  const Surface colour = icon.ImageBitmap(nIndex, 0);
  // A colour block that cannot be decoded gives a null QImage.
  if (colour.Empty()) return {};
  return ImageFromRgba(
      ColourWithAlpha(colour, icon.ImageBitmap(nIndex, 1), icon.ImageOpacity(nIndex)));
}
