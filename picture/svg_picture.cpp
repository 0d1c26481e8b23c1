#include "picture/svg_picture.h"

#include <QFile>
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

// An SVG file larger than this is not a drawing meant for an icon.
constexpr qint64 kMaxSvgBytes = 64 << 20;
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

bool LooksLikeSvg(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        std::min<std::size_t>(bytes.size(), 4096));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<') return false;
  return text.find("<svg") != std::string_view::npos;
}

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

Picture LoadSvgPicture(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) Failure(path, "the file does not exist");
  if (!file.open(QIODevice::ReadOnly)) Failure(path, file.errorString().toStdString());
  if (file.size() > kMaxSvgBytes) Failure(path, "the SVG file is larger than 64 MB");
  return SvgFromDocument(file.readAll(), path);
}

Picture LoadSvgPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (static_cast<qint64>(bytes.size()) > kMaxSvgBytes)
    Failure(name, "the SVG file is larger than 64 MB");
  return SvgFromDocument(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size())),
                         name);
}
