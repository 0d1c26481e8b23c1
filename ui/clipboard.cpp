#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>

#include "picture/pictures.h"
#include "picture/qt_images.h"

namespace {

// Null when the application gives no clipboard; both public functions then report no picture.
const QMimeData* Offer() {
  auto* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

bool IsImageFormat(const QString& format) {
  return format.startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
}

}  // namespace

namespace Clipboard {

bool HoldsPicture() {
  const QMimeData* offer = Offer();
  if (!offer) return false;
  // hasImage() looks at the offered formats only; other programs offer pictures as image/*.
  if (offer->hasImage()) return true;
  const QStringList formats = offer->formats();
  return std::any_of(formats.begin(), formats.end(), IsImageFormat);
}

Picture GetPicture() {
  const QMimeData* offer = Offer();
  if (!offer) return {};
  QImage image = qvariant_cast<QImage>(offer->imageData());
  if (image.isNull()) {
    // Fallback for offers Qt does not decode itself: formats are tried in offered order, stopping
    // at the first whose bytes decode.
    for (const QString& format : offer->formats()) {
      if (!IsImageFormat(format)) continue;
      image = QImage::fromData(offer->data(format));
      if (!image.isNull()) break;
    }
  }
  if (image.isNull()) return {};
  return PictureFromImage(image);
}

}  // namespace Clipboard
