#include "picture/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/icon_blocks.h"
#include "picture/bitmap_checks.h"
#include "picture/emf_records.h"
#include "picture/formats.h"
#include "picture/gif_picture.h"
#include "picture/library_messages.h"
#include "picture/metafile.h"
#include "picture/png_picture.h"
#include "picture/resample.h"
#include "picture/wmf_records.h"
#include "platform/files.h"

namespace {

using Kind = PictureFailureKind;

PictureFailure Because(Kind kind) {
  PictureFailure reason;
  reason.kind = kind;
  return reason;
}
PictureFailure Because(Kind kind, std::string format) {
  PictureFailure reason = Because(kind);
  reason.format = std::move(format);
  return reason;
}
// A failure that names a limit (pixels, frames, colours) or a count.
PictureFailure Because(Kind kind, std::int64_t limit) {
  PictureFailure reason = Because(kind);
  reason.limit = limit;
  return reason;
}
PictureFailure Undecodable(const QByteArray& format) {
  return Because(Kind::Undecodable, format.toUpper().toStdString());
}

[[noreturn]] void LoadFailure(const std::string& path, const std::string& why,
                              PictureFailure reason, std::string found = {}) {
  throw PictureError("cannot load picture \"" + path + "\": " + why, 0, std::move(found),
                     std::move(reason));
}

[[noreturn]] void TooManyPixels(const std::string& path, std::int64_t width, std::int64_t height) {
  PictureFailure reason = Because(Kind::TooManyPixels, kMaxPicturePixels);
  reason.width = width;
  reason.height = height;
  LoadFailure(path,
              "it measures " + std::to_string(width) + " x " + std::to_string(height) + " pixels" +
                  kPixelLimitText,
              std::move(reason));
}

[[noreturn]] void SaveFailure(const std::string& path, const std::string& why,
                              PictureFailure reason, int systemError = 0) {
  reason.systemError = systemError;
  throw PictureError("cannot save picture \"" + path + "\": " + why, systemError, {},
                     std::move(reason));
}

void SetAllocationLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Enough for the largest picture we accept at 4 bytes a pixel, with room for the decoder.
    const auto megabytes = static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024) + 128);
    if (QImageReader::allocationLimit() < megabytes) QImageReader::setAllocationLimit(megabytes);
  });
}

// JPEG decoders shrink by 1/2, 1/4 or 1/8 while decoding for almost nothing; take the smallest
// that still leaves twice the drawn size, so the later shrink has pixels to average.
int JpegScaleEighths(QSize full, const PictureLoadHint& hint) {
  if (hint.drawWidth <= 0 || hint.drawHeight <= 0) return 8;
  for (int eighths : {1, 2, 4}) {
    const std::int64_t w = (std::int64_t{full.width()} * eighths + 7) / 8;
    const std::int64_t h = (std::int64_t{full.height()} * eighths + 7) / 8;
    if (w >= 2 * std::int64_t{hint.drawWidth} && h >= 2 * std::int64_t{hint.drawHeight})
      return eighths;
  }
  return 8;
}

// A picture's opacity, one byte a pixel. It is only allocated once a pixel is not fully opaque,
// so an opaque picture, however large, carries none.
class OpacityCollector {
 public:
  explicit OpacityCollector(std::size_t pixels) : pixels_(pixels) {}
  void Set(std::size_t index, std::uint8_t alpha) {
    if (alpha != 255 && opacity_.empty()) opacity_.assign(pixels_, 255);
    if (!opacity_.empty()) opacity_[index] = alpha;
  }
  std::vector<std::uint8_t> Take() { return std::move(opacity_); }

 private:
  std::size_t pixels_;
  std::vector<std::uint8_t> opacity_;
};

// One row of Qt's 32-bit pixels (0xAARRGGBB) as our colours. `from` may be `to` itself: each
// pixel is read before it is written.
void ConvertRow(const QRgb* from, std::span<Colour> to, bool alpha, OpacityCollector& opacity,
                std::size_t firstIndex) {
  const std::size_t n = to.size();
  if (alpha)
    for (std::size_t x = 0; x < n; ++x)
      opacity.Set(firstIndex + x, static_cast<std::uint8_t>(qAlpha(from[x])));
  // 0xAARRGGBB byte-swapped is 0xBBGGRRAA: one shift gives 0x00BBGGRR. A plain loop of that is
  // vectorised, where the per-channel form costs a large picture about a second.
  Colour* out = to.data();
  for (std::size_t x = 0; x < n; ++x) out[x] = __builtin_bswap32(from[x]) >> 8;
}

// Our copy of a Qt image. Formats other than Qt's 32-bit ones are converted a band of rows at a
// time, so the conversion never holds a second copy of the whole picture.
Picture BitmapPicture(const QImage& decoded, int naturalWidth, int naturalHeight) {
  const bool alpha = decoded.hasAlphaChannel();
  const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  const int w = decoded.width(), h = decoded.height();
  Surface surface(w, h);
  OpacityCollector opacity(surface.Pixels().size());
  const bool direct = decoded.format() == format;
  constexpr int kBandRows = 64;
  for (int y0 = 0; y0 < h; y0 += kBandRows) {
    const int rows = std::min(kBandRows, h - y0);
    const QImage band = direct ? decoded : decoded.copy(0, y0, w, rows).convertToFormat(format);
    for (int y = 0; y < rows; ++y)
      ConvertRow(reinterpret_cast<const QRgb*>(band.constScanLine(direct ? y0 + y : y)),
                 surface.Row(y0 + y), alpha, opacity,
                 static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(w));
  }
  return Picture::FromBitmap(std::move(surface), naturalWidth, naturalHeight, opacity.Take());
}

// Decodes the reader's picture, expected at `size`. When Qt decodes to 32-bit pixels, it decodes
// straight into the storage of the surface the picture keeps, whose pixels are then turned into
// our colours in place: a large photo is held once, not as Qt's image and our copy side by side.
Picture DecodeBitmap(QImageReader& reader, QSize size, int naturalWidth, int naturalHeight,
                     const std::string& path, const LibraryMessages& codec) {
  const auto failed = [&] {
    std::string why = reader.errorString().toStdString();
    if (const std::string reason = codec.Reason(); !reason.empty()) why += ": " + reason;
    LoadFailure(path, "the picture data cannot be decoded (" + why + ")",
                Undecodable(reader.format()));
  };
  const QImage::Format format = reader.imageFormat();
  // A picture turned upright after decoding ends up in an image of Qt's own anyway.
  if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) ||
      reader.transformation() != QImageIOHandler::TransformationNone) {
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) failed();
    return BitmapPicture(decoded, naturalWidth, naturalHeight);
  }
  Surface surface(size.width(), size.height());
  auto* storage = reinterpret_cast<uchar*>(surface.Pixels().data());
  QImage image(storage, size.width(), size.height(), qsizetype{size.width()} * 4, format);
  if (!reader.read(&image) || image.isNull()) failed();
  if (image.constBits() != storage || image.format() != format || image.size() != size) {
    // The reader made an image of its own after all; ours is not needed.
    surface = Surface();
    return BitmapPicture(image, naturalWidth, naturalHeight);
  }
  image = QImage();
  const bool alpha = format == QImage::Format_ARGB32;
  OpacityCollector opacity(surface.Pixels().size());
  for (int y = 0; y < surface.Height(); ++y) {
    const auto row = surface.Row(y);
    ConvertRow(row.data(), row, alpha, opacity,
               static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.Width()));
  }
  return Picture::FromBitmap(std::move(surface), naturalWidth, naturalHeight, opacity.Take());
}

void PaintMetafile(Surface& target, const MetafileDrawing& drawing, int x1, int y1, int width1,
                   int height1, double x2, double y2, double width2, double height2,
                   std::uint32_t rop) {
  if (width1 == 0 || height1 == 0 || width2 == 0 || height2 == 0) return;
  const double sx = width1 / width2, sy = height1 / height2;
  const auto* svg = dynamic_cast<const SvgMetafile*>(&drawing);
  if (!svg) {
    drawing.Draw(target, static_cast<int>(std::lround(x1 - x2 * sx)),
                 static_cast<int>(std::lround(y1 - y2 * sy)),
                 static_cast<int>(std::lround(drawing.NaturalWidth() * sx)),
                 static_cast<int>(std::lround(drawing.NaturalHeight() * sy)));
    return;
  }
  const QRect dest = QRect(QPoint(std::min(x1, x1 + width1), std::min(y1, y1 + height1)),
                           QSize(std::abs(width1), std::abs(height1)))
                         .intersected(QRect(0, 0, target.Width(), target.Height()));
  if (dest.isEmpty()) return;
  const QRectF clip = QRectF(QPointF(x2, y2), QSizeF(width2, height2)).normalized();
  const QImage image =
      svg->Render(dest.size(), sx, sy, x1 - dest.x() - x2 * sx, y1 - dest.y() - y2 * sy, clip);
  CompositeImage(target, dest.x(), dest.y(), image, rop);
}

// 96 dots per inch, whatever screen there is or is not: a saved BMP is the same file everywhere.
constexpr int kDotsPerMetre = 3780;

QImage SurfaceImage(const Surface& surface) {
  QImage image(surface.Width(), surface.Height(), QImage::Format_RGB32);
  image.setDotsPerMeterX(kDotsPerMetre);
  image.setDotsPerMeterY(kDotsPerMetre);
  for (int y = 0; y < surface.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto row = surface.Row(y);
    for (int x = 0; x < surface.Width(); ++x) {
      const Colour c = row[static_cast<std::size_t>(x)];
      line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  return image;
}

// Both kinds are written through a file beside the target that replaces it only once complete.
void Replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const ReplaceResult written = ReplaceFileContents(path, bytes);
  if (written) return;
  SaveFailure(path, std::generic_category().message(written.error), Because(Kind::CannotWrite),
              written.error);
}

void SaveBmp(const QImage& image, const std::string& path) {
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image))
    SaveFailure(path, writer.errorString().toStdString(), Because(Kind::CannotEncode, "BMP"));
  Replace(path, std::span(reinterpret_cast<const std::uint8_t*>(bmp.constData()),
                          static_cast<std::size_t>(bmp.size())));
}

int IndexedBits(std::size_t tableEntries) {
  return tableEntries <= 2 ? 1 : tableEntries <= 16 ? 4 : 8;
}

// The block of an indexed icon: its colours are already its table's, so each pixel is looked up,
// never matched to a nearest entry. A transparent pixel takes the first black entry (the first
// entry when there is none), as readers draw a masked pixel's colour inverted.
std::vector<std::uint8_t> IndexedIconBlock(const Icon& icon) {
  const auto& table = icon.table;
  const auto black = std::find(table.begin(), table.end(), RGB(0, 0, 0));
  const auto clearIndex = static_cast<std::uint8_t>(black == table.end() ? 0 : black - table.begin());
  const std::vector<std::uint8_t> opacity = MaskOpacity(icon);
  RgbaBitmap image(icon.colour.Width(), icon.colour.Height());
  std::vector<std::uint8_t> indices(opacity.size(), clearIndex);
  const auto colours = icon.colour.Pixels();
  for (std::size_t i = 0; i < opacity.size(); ++i) {
    image.pixels[4 * i + 3] = opacity[i];
    if (opacity[i] == 0) continue;
    const auto entry = std::find(table.begin(), table.end(), colours[i]);
    if (entry == table.end())
      throw std::invalid_argument("the icon has a colour its colour table does not hold");
    indices[i] = static_cast<std::uint8_t>(entry - table.begin());
  }
  return IndexedBlock(image, IndexedBits(table.size()), table, indices);
}

void SaveIco(const Icon& icon, const std::string& path) {
  const int w = icon.colour.Width(), h = icon.colour.Height();
  if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide)
    SaveFailure(path,
                "an icon must measure 1 to " + std::to_string(kMaxIconSide) + " pixels a side",
                Because(Kind::IconTooLarge, std::int64_t{kMaxIconSide}));
  if (icon.mask.Width() != w || icon.mask.Height() != h)
    SaveFailure(path, "the icon's mask does not match its colours",
                Because(Kind::IconMaskMismatch));
  if (icon.table.size() > 256)
    SaveFailure(path, "an icon's colour table holds at most 256 colours",
                Because(Kind::IconTooManyColours, std::int64_t{256}));
  std::vector<std::uint8_t> bytes;
  try {
    cFileIcon file;
    if (!icon.table.empty()) {
      file.AddImageBlock(w, h, IndexedBits(icon.table.size()), IndexedIconBlock(icon));
    } else {
      file.AddImage(w, h, 24);
      // Black marks the opaque pixels of the mask.
      Surface mask = icon.mask;
      mask.SetBackColour(RGB(0, 0, 0));
      file.SetIconFromBitmap(icon.colour, 1, 0, 0, false, -1, &mask);
    }
    bytes = file.IconFileBytes();
  } catch (const std::exception& e) {
    SaveFailure(path, e.what(), Because(Kind::IconNotMade));
  }
  Replace(path, bytes);
}

}  // namespace

int ScaleX(std::int32_t himetric) { return HiMetricToPixels(himetric); }
int ScaleY(std::int32_t himetric) { return HiMetricToPixels(himetric); }

Picture PictureFromImage(const QImage& image) {
  if (image.isNull()) return Picture();
  return BitmapPicture(image, image.width(), image.height());
}

QImage ImageFromSurface(const Surface& surface) { return SurfaceImage(surface); }

namespace {

// The bytes of a picture file: mapped where the system can, else read whole. Throws PictureError.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path) : file_(QString::fromStdString(path)) {
    const QFileInfo info(file_.fileName());
    if (path.empty()) LoadFailure(path, "no file name was given", Because(Kind::NoFileName));
    if (!info.exists()) LoadFailure(path, "the file does not exist", Because(Kind::FileMissing));
    if (info.isDir()) LoadFailure(path, "it is a folder, not a file", Because(Kind::IsFolder));
    errno = 0;
    if (!file_.open(QIODevice::ReadOnly)) {
      const int systemError = errno;
      PictureFailure reason = Because(Kind::CannotOpen);
      reason.systemError = systemError;
      LoadFailure(path, file_.errorString().toStdString(), std::move(reason));
    }
    const qint64 size = file_.size();
    if (size <= 0) LoadFailure(path, "the file is empty", Because(Kind::EmptyFile));
    const uchar* data = file_.map(0, size);
    if (!data) {
      owned_ = file_.readAll();
      if (owned_.size() != size)
        LoadFailure(path, "the file could not be read completely", Because(Kind::ReadIncomplete));
      data = reinterpret_cast<const uchar*>(owned_.constData());
    }
    bytes_ = std::span<const std::uint8_t>(data, static_cast<std::size_t>(size));
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  QFile file_;
  QByteArray owned_;
  std::span<const std::uint8_t> bytes_;
};

// A WMF or EMF keeps its vectors; none for other files. It is drawn at its natural size where a
// picture is shown whole (the crop works in its natural pixels), so that size is held to the
// picture limit too.
std::optional<Picture> LoadMetafile(std::span<const std::uint8_t> bytes, const std::string& path,
                                    const LibraryMessages& codec) {
  std::shared_ptr<const SvgMetafile> drawing;
  const bool emf = LooksLikeEmf(bytes);
  try {
    if (emf) {
      drawing = LoadEmf(bytes);
    } else if (LooksLikeWmf(bytes)) {
      drawing = LoadWmf(bytes);
    } else {
      return std::nullopt;
    }
  } catch (const std::runtime_error& e) {
    LoadFailure(path, codec.Explain(e.what()), Undecodable(emf ? "emf" : "wmf"));
  }
  const PixelSize natural{drawing->NaturalWidth(), drawing->NaturalHeight()};
  if (OverPixelLimit(natural)) TooManyPixels(path, natural.width, natural.height);
  return Picture::FromMetafile(drawing, drawing->WidthHiMetric(), drawing->HeightHiMetric());
}

// The picture's size as the decoder reads it; refused when it cannot be read (with the codec's
// reason when it gave one) or is too large.
QSize NaturalSize(QImageReader& reader, const QByteArray& format, const std::string& path,
                  const LibraryMessages& codec) {
  QSize full = reader.size();
  // A BMP stored top row first has a negative height; the decoder reports it as it stands.
  if (format == "bmp" && full.height() < 0) full.setHeight(-full.height());
  if (!full.isValid() || full.isEmpty()) {
    LoadFailure(path, codec.Explain("its size cannot be read"), Undecodable(format));
  }
  if (OverPixelLimit({full.width(), full.height()}))
    TooManyPixels(path, full.width(), full.height());
  return full;
}

// The structure checks Qt's decoders lack; a 16-bit BMP is decoded here outright. They speak
// before the decoder does: their reasons are the clearer.
std::optional<Picture> CheckStructure(const QByteArray& format, std::span<const std::uint8_t> image,
                                      const std::string& path) {
  try {
    if (format == "bmp") {
      CheckBmp(image);
      return DecodeSixteenBitBmp(image);
    }
    if (format == "jpeg") CheckJpeg(image);
    if (format == "gif") CheckGif(image);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, e.what(), Undecodable(format));
  }
  return std::nullopt;
}

// The reader's picture at its natural size, or reduced as `hint` allows.
Picture DecodeAtItsSize(QImageReader& reader, const QByteArray& format, const PictureLoadHint& hint,
                        const std::string& path, const LibraryMessages& codec) {
  const QSize full = NaturalSize(reader, format, path, codec);
  // A photo taken sideways carries an orientation tag and is shown upright: its natural size
  // is the upright picture's, while a reduced decode is asked for in the stored orientation,
  // which the decoder works in before it turns the result.
  reader.setAutoTransform(true);
  const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
  const QSize upright = turned ? full.transposed() : full;
  QSize decodedSize = full;
  if (format == "jpeg") {
    const int eighths = JpegScaleEighths(upright, hint);
    if (eighths < 8) {
      decodedSize = QSize((full.width() * eighths + 7) / 8, (full.height() * eighths + 7) / 8);
      reader.setScaledSize(decodedSize);
    }
  }
  return DecodeBitmap(reader, decodedSize, upright.width(), upright.height(), path, codec);
}

// PNG through libpng and GIF through giflib straight into our storage; BMP and DIB and JPEG
// through Qt's readers.
Picture LoadBitmap(std::span<const std::uint8_t> bytes, const std::string& path,
                   const PictureLoadHint& hint, const LibraryMessages& codec) {
  QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size()));
  if (!(bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') && IsHeaderlessDib(bytes)) {
    const std::vector<std::uint8_t> withHeader = WithFileHeader(bytes);
    content = QByteArray(reinterpret_cast<const char*>(withHeader.data()),
                         static_cast<qsizetype>(withHeader.size()));
  }
  const std::span<const std::uint8_t> image(
      reinterpret_cast<const std::uint8_t*>(content.constData()),
      static_cast<std::size_t>(content.size()));
  if (const std::optional<PixelSize> declared = DeclaredPixelSize(image);
      declared && OverPixelLimit(*declared))
    TooManyPixels(path, declared->width, declared->height);
  if (LooksLikePng(image)) {
    try {
      return DecodePngPicture(image);
    } catch (const PngDataMismatch& e) {
      LoadFailure(path, e.what(), Undecodable("png"));
    } catch (const std::runtime_error& e) {
      // The words the CLI has always shown for a damaged PNG.
      LoadFailure(path,
                  std::string("the picture data cannot be decoded (Unable to read image data: ") +
                      e.what() + ")",
                  Undecodable("png"));
    }
  }
  if (LooksLikeGif(image)) {
    CheckStructure("gif", image, path);
    try {
      return DecodeGifPicture(image);
    } catch (const std::runtime_error& e) {
      LoadFailure(path, std::string("the picture data cannot be decoded (") + e.what() + ")",
                  Undecodable("gif"));
    }
  }
  QBuffer buffer(&content);
  buffer.open(QIODevice::ReadOnly);
  SetAllocationLimitOnce();
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "bmp" && format != "jpeg")
    LoadFailure(
        path,
        "it is not a picture in a format that can be read (BMP, DIB, JPEG, GIF, PNG, WMF or EMF)",
        Because(Kind::NotAPicture), DescribeContent(bytes));
  if (std::optional<Picture> decoded = CheckStructure(format, image, path))
    return std::move(*decoded);
  return DecodeAtItsSize(reader, format, hint, path, codec);
}

}  // namespace

Picture LoadPicture(const std::string& path, const PictureLoadHint& hint) {
  // What the libraries say while this file is read belongs to it, and joins its error.
  const LibraryMessages codec;
  const PictureFile file(path);
  if (std::optional<Picture> metafile = LoadMetafile(file.Bytes(), path, codec))
    return std::move(*metafile);
  return LoadBitmap(file.Bytes(), path, hint, codec);
}

Picture LoadPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                              const PictureLoadHint& hint) {
  const LibraryMessages codec;
  if (bytes.empty()) LoadFailure(name, "the file is empty", Because(Kind::EmptyFile));
  if (std::optional<Picture> metafile = LoadMetafile(bytes, name, codec))
    return std::move(*metafile);
  return LoadBitmap(bytes, name, hint, codec);
}

void PaintPicture(Surface& target, const Picture& picture, int x1, int y1, int width1, int height1,
                  int x2, int y2, int width2, int height2, std::uint32_t rop) {
  if (width1 == 0 || height1 == 0 || width2 == 0 || height2 == 0 || target.Empty()) return;
  switch (picture.Type()) {
    case Picture::Kind::None:
      return;
    case Picture::Kind::Bitmap:
      PaintBitmap(target, *picture.Bitmap(), picture.Alpha(), picture.PixelWidth(),
                  picture.PixelHeight(), x1, y1, width1, height1, x2, y2, width2, height2, rop);
      return;
    case Picture::Kind::Icon: {
      const Icon& icon = *picture.IconImage();
      PaintBitmap(target, icon.colour, MaskOpacity(icon), icon.colour.Width(), icon.colour.Height(),
                  x1, y1, width1, height1, x2, y2, width2, height2, rop);
      return;
    }
    case Picture::Kind::Metafile:
      PaintMetafile(target, *picture.Metafile(), x1, y1, width1, height1, x2, y2, width2, height2,
                    rop);
      return;
  }
}

void SavePicture(const Picture& picture, const std::string& path) {
  if (path.empty()) SaveFailure(path, "no file name was given", Because(Kind::NoFileName));
  switch (picture.Type()) {
    case Picture::Kind::None:
      SaveFailure(path, "there is no picture to save", Because(Kind::NothingToSave));
    case Picture::Kind::Bitmap: {
      // A bitmap decoded at a reduced size is saved as it is held.
      SaveBmp(SurfaceImage(*picture.Bitmap()), path);
      return;
    }
    case Picture::Kind::Metafile: {
      // There is no metafile writer: a metafile is saved drawn at its natural size on white.
      const int w = picture.PixelWidth(), h = picture.PixelHeight();
      if (w <= 0 || h <= 0)
        SaveFailure(path, "the metafile has no size", Because(Kind::NothingToSave));
      Surface canvas(w, h, RGB(255, 255, 255));
      PaintPicture(canvas, picture, 0, 0, w, h, 0, 0, w, h);
      SaveBmp(SurfaceImage(canvas), path);
      return;
    }
    case Picture::Kind::Icon:
      SaveIco(*picture.IconImage(), path);
      return;
  }
}

std::string DescribeContent(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 512));
  if (head.empty()) return "an empty file";
  if (cFileIcon().IsAnIconData(bytes)) return kIconFileContent;
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format == "jpeg") return "a JPEG picture";
  if (format == "png") return "a PNG picture";
  if (format == "gif") return "a GIF picture";
  if (format == "bmp") return "a BMP picture";
  if (LooksLikeWmf(head)) return "a WMF metafile";
  if (LooksLikeEmf(head)) return "an EMF metafile";
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return "a Windows program or library";
  if (!format.isEmpty()) return "a picture of the kind '" + format.toStdString() + "'";
  const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  });
  if (text) return "a text file";
  return {};
}

int ReadPictureFrames(const std::string& path, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take) {
  const PictureFile file(path);
  return ReadPictureFrames(file.Bytes(), path, maxFrames, take);
}

int ReadPictureFrames(std::span<const std::uint8_t> bytes, const std::string& path, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take) {
  const LibraryMessages codec;
  QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&content);
  buffer.open(QIODevice::ReadOnly);
  SetAllocationLimitOnce();
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "gif" || reader.imageCount() <= 1) return 0;
  CheckStructure(format, bytes, path);
  const QSize full = NaturalSize(reader, format, path, codec);
  int frames = 0;
  QImage frame;
  while (reader.canRead()) {
    if (++frames > maxFrames)
      LoadFailure(path, "it has more than " + std::to_string(maxFrames) + " frames",
                  Because(Kind::TooManyFrames, std::int64_t{maxFrames}));
    if (!reader.read(&frame) || frame.isNull()) {
      std::string why = reader.errorString().toStdString();
      if (const std::string reason = codec.Reason(); !reason.empty()) why += ": " + reason;
      PictureFailure reason = Because(Kind::FrameUndecodable);
      reason.frame = frames;
      LoadFailure(path, "frame " + std::to_string(frames) + " cannot be decoded (" + why + ")",
                  std::move(reason));
    }
    take(BitmapPicture(frame, full.width(), full.height()), reader.nextImageDelay());
  }
  return frames;
}
