// An SVG document read through Qt SVG: the Qt side of svg_picture.h.
#include "picture/svg_picture.h"

#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>

#include "picture/library_messages.h"
#include "picture/metafile.h"
#include "picture/pictures.h"

namespace {

// Sides beyond this are a document's mistake, not a size to draw at.
constexpr double kMaxNaturalSide = 65536;

[[noreturn]] void Failure(const std::string& path, const std::string& why) {
  throw PictureError("cannot load picture \"" + path + "\": " + why);
}

// Qt's renderer loads a file that an <image> names by its path. A drawing handed to us must not
// make us read other files into the icon, so only references within the document ("#id") and
// data given inline ("data:") are taken. Returns the first other reference, or "".
std::string OutsideReference(const QByteArray& svg) {
  QXmlStreamReader xml(svg);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
      if (attribute.name() != QLatin1String("href")) continue;
      const QString target = attribute.value().trimmed().toString();
      if (!target.startsWith('#') && !target.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return target.toStdString();
    }
  }
  return {};
}

}  // namespace

namespace {

// The document's drawing, at the document's own size.
Picture SvgFromDocument(QByteArray svg, const std::string& path) {
  const std::string outside = OutsideReference(svg);
  if (!outside.empty())
    Failure(path, "the SVG document refers to \"" + outside +
                      "\" outside itself; only pictures given inline (data:) are drawn");
  const LibraryMessages said;  // Qt's SVG reader tells what it stumbles on
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) Failure(path, said.Explain("the SVG document cannot be read"));
  QRectF viewBox = renderer.viewBoxF();
  const QSize size = renderer.defaultSize();
  double width = size.width(), height = size.height();
  if (width <= 0 || height <= 0) width = viewBox.width(), height = viewBox.height();
  if (!(width > 0 && height > 0) || width > kMaxNaturalSide || height > kMaxNaturalSide)
    Failure(path, "the SVG document has no usable size");
  if (viewBox.isEmpty()) viewBox = QRectF(0, 0, width, height);
  const auto himetric = [](double pixels) {
    return std::max<std::int32_t>(1,
                                  static_cast<std::int32_t>(std::lround(pixels * 2540.0 / 96.0)));
  };
  auto drawing = std::make_shared<const SvgMetafile>(std::move(svg), viewBox, himetric(width),
                                                     himetric(height));
  return Picture::FromMetafile(drawing, drawing->WidthHiMetric(), drawing->HeightHiMetric());
}

}  // namespace

Picture LoadSvgDocument(std::span<const std::uint8_t> bytes, const std::string& name) {
  return SvgFromDocument(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size())),
                         name);
}
