#include "platform/qt/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "icon/cFileIcon.h"
#include "palette/cPalette.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/qt/metafile.h"

namespace {

[[noreturn]] void LoadFailure(const std::string& path, const std::string& why) {
  throw PictureError("cannot load picture \"" + path + "\": " + why);
}
[[noreturn]] void SaveFailure(const std::string& path, const std::string& why) {
  throw PictureError("cannot save picture \"" + path + "\": " + why);
}

using bytes::I32;
using bytes::U16;
using bytes::U32;

// Qt's decoders hand back whatever they got from a cut-short BMP, JPEG or GIF without a word,
// so the structure of those files is checked first: a truncated file is refused, not shown
// with a grey or black remainder.

void CheckBmp(std::span<const std::uint8_t> b) {
  if (b.size() < 30) throw std::runtime_error("the bitmap header is cut short");
  const std::uint32_t offBits = U32(b, 10), headerSize = U32(b, 14);
  if (headerSize < 12 || headerSize > b.size() - 14)
    throw std::runtime_error("the bitmap header is cut short or not valid");
  std::int64_t width, height;
  std::uint32_t bitCount, compression = 0;
  if (headerSize == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
    bitCount = U16(b, 24);
  } else {
    if (headerSize < 16) throw std::runtime_error("the bitmap header is not valid");
    width = I32(b, 18);
    height = I32(b, 22);
    bitCount = headerSize >= 16 ? U16(b, 28) : 0;
    compression = headerSize >= 20 ? U32(b, 30) : 0;
  }
  if (width <= 0 || height == 0) throw std::runtime_error("the bitmap has an impossible size");
  const std::int64_t rows = height < 0 ? -height : height;
  if (offBits > b.size()) throw std::runtime_error("the pixel data lie past the end of the file");
  if (compression == 0 || compression == 3 || compression == 6) {
    if (bitCount == 0 || bitCount > 32) throw std::runtime_error("the bit count is not valid");
    const std::int64_t rowBytes = ((width * bitCount + 31) / 32) * 4;
    if (rowBytes > static_cast<std::int64_t>(b.size()) ||
        rowBytes * rows > static_cast<std::int64_t>(b.size() - offBits))
      throw std::runtime_error("the file is cut short: its pixel data end early");
    return;
  }
  if (compression == 1 || compression == 2) {
    // Run-length records: a count and a value, or an escape (end of line, end of picture,
    // a jump, or a run of literal pixels padded to a 16-bit boundary).
    const bool rle8 = compression == 1;
    std::size_t pos = offBits;
    std::int64_t line = 0;
    for (;;) {
      if (b.size() - pos < 2) {
        if (line >= rows) return;  // some writers leave out the end-of-picture mark
        throw std::runtime_error("the file is cut short: its compressed pixels end early");
      }
      const std::uint8_t count = b[pos], value = b[pos + 1];
      pos += 2;
      if (count > 0) continue;
      if (value == 0) {
        ++line;
      } else if (value == 1) {
        return;
      } else if (value == 2) {
        if (b.size() - pos < 2)
          throw std::runtime_error("the file is cut short: its compressed pixels end early");
        line += b[pos + 1];
        pos += 2;
      } else {
        std::size_t bytes = rle8 ? value : (value + 1u) / 2u;
        bytes = (bytes + 1u) & ~std::size_t{1};
        if (b.size() - pos < bytes)
          throw std::runtime_error("the file is cut short: its compressed pixels end early");
        pos += bytes;
      }
    }
  }
  // Other compressions are left to the decoder, which refuses what it does not know.
}

void CheckJpeg(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  std::size_t pos = 2;
  const auto cut = [] {
    throw std::runtime_error("the file is cut short: its end marker is missing");
  };
  for (;;) {
    while (pos < n && b[pos] != 0xFF) ++pos;  // stray bytes between segments are tolerated
    while (pos < n && b[pos] == 0xFF) ++pos;
    if (pos >= n) cut();
    const std::uint8_t marker = b[pos++];
    if (marker == 0xD9) return;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (n - pos < 2) cut();
    const std::size_t length = static_cast<std::size_t>((b[pos] << 8) | b[pos + 1]);
    if (length < 2) throw std::runtime_error("a segment has an impossible length");
    if (n - pos < length) cut();
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: a 0xFF is followed by a stuffed 0x00 or a restart marker until the
      // next real marker.
      for (;;) {
        const void* ff = std::memchr(b.data() + pos, 0xFF, n - pos);
        if (!ff) cut();
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b.data());
        if (pos + 1 >= n) cut();
        const std::uint8_t next = b[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos += 2;
        } else if (next == 0xFF) {
          pos += 1;
        } else {
          break;
        }
      }
    }
  }
}

void CheckGif(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  const auto cut = [] {
    throw std::runtime_error("the file is cut short before its first picture ends");
  };
  if (n < 13) cut();
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += std::size_t{3} << ((b[10] & 7) + 1);
  const auto skipSubBlocks = [&] {
    for (;;) {
      if (pos >= n) cut();
      const std::size_t size = b[pos++];
      if (size == 0) return;
      if (n - pos < size) cut();
      pos += size;
    }
  };
  for (;;) {
    if (pos >= n) cut();
    const std::uint8_t block = b[pos++];
    if (block == 0x21) {
      if (pos >= n) cut();
      ++pos;
      skipSubBlocks();
    } else if (block == 0x2C) {
      if (n - pos < 9) cut();
      const std::uint8_t flags = b[pos + 8];
      pos += 9;
      if (flags & 0x80) pos += std::size_t{3} << ((flags & 7) + 1);
      if (pos >= n) cut();
      ++pos;  // LZW minimum code size
      skipSubBlocks();
      return;
    } else if (block == 0x3B) {
      throw std::runtime_error("the file holds no picture");
    } else {
      throw std::runtime_error("the file has a damaged block");
    }
  }
}

// One channel of a bit-field pixel: where it sits and how many values it has.
struct BitField {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the largest value, or 0 when the channel is absent

  static BitField From(std::uint32_t mask) {
    BitField f;
    if (mask == 0) return f;
    if (mask > 0xFFFF) throw std::runtime_error("a bit-field mask reaches past the pixel");
    f.mask = mask;
    while (((mask >> f.shift) & 1u) == 0) ++f.shift;
    f.max = mask >> f.shift;
    if ((f.max & (f.max + 1)) != 0) throw std::runtime_error("a bit-field mask is not contiguous");
    return f;
  }
  // The full value stands for 255, as the other readers of these files take it: 5 bits of 31
  // give 255, not 248.
  std::uint8_t Scale(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
  }
};

// 16-bit BMPs (5-5-5 without masks, or any bit fields) are decoded here: Qt's reader widens
// each channel by a shift, so white comes out as (248, 252, 248). `b` is a whole BMP file
// whose structure CheckBmp has accepted; every offset is checked again before it is read.
// Returns no picture for any other kind of BMP.
std::optional<Picture> DecodeSixteenBitBmp(std::span<const std::uint8_t> b) {
  if (b.size() < 14 + 40) return std::nullopt;
  const std::uint32_t offBits = U32(b, 10), headerSize = U32(b, 14);
  if (headerSize < 40 || headerSize > b.size() - 14) return std::nullopt;
  const std::int64_t width = I32(b, 18), height = I32(b, 22);
  const std::uint32_t bitCount = U16(b, 28), compression = U32(b, 30);
  if (bitCount != 16 || (compression != 0 && compression != 3 && compression != 6))
    return std::nullopt;

  std::uint32_t red = 0x7C00, green = 0x03E0, blue = 0x001F, alpha = 0;
  if (compression != 0) {
    // The masks end the larger headers (alpha from 56 bytes on), or follow the 40-byte one.
    const std::size_t masks = 14 + 40;
    const std::size_t count = headerSize >= 56   ? 4
                              : headerSize >= 52 ? 3
                              : compression == 6 ? 4
                                                 : 3;
    if (b.size() - masks < 4 * count) throw std::runtime_error("the bit-field masks are cut short");
    red = U32(b, masks);
    green = U32(b, masks + 4);
    blue = U32(b, masks + 8);
    if (count == 4) alpha = U32(b, masks + 12);
  }
  const BitField r = BitField::From(red), g = BitField::From(green), bl = BitField::From(blue),
                 a = BitField::From(alpha);

  if (width <= 0 || height == 0) throw std::runtime_error("the bitmap has an impossible size");
  const std::int64_t rows = height < 0 ? -height : height;
  if (width * rows > kMaxPicturePixels)
    throw std::runtime_error("the bitmap is larger than a picture may be");
  const auto rowBytes = static_cast<std::size_t>((width * 16 + 31) / 32 * 4);
  if (offBits > b.size() ||
      static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(rows) > b.size() - offBits)
    throw std::runtime_error("the file is cut short: its pixel data end early");

  const int w = static_cast<int>(width), h = static_cast<int>(rows);
  Surface surface(w, h);
  std::vector<std::uint8_t> opacity;
  if (a.max != 0) opacity.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  bool anyOpacity = false, allOpaque = true;
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom row first unless the height is negative.
    const int stored = height > 0 ? h - 1 - y : y;
    const std::size_t at = offBits + static_cast<std::size_t>(stored) * rowBytes;
    auto out = surface.Row(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t pixel = U16(b, at + 2 * static_cast<std::size_t>(x));
      out[static_cast<std::size_t>(x)] = RGB(r.Scale(pixel), g.Scale(pixel), bl.Scale(pixel));
      if (a.max != 0) {
        const std::uint8_t value = a.Scale(pixel);
        opacity[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                static_cast<std::size_t>(x)] = value;
        anyOpacity = anyOpacity || value != 0;
        allOpaque = allOpaque && value == 255;
      }
    }
  }
  // Writers that fill the alpha bits at all fill them; an alpha channel of zeros throughout
  // is an unused one, not an invisible picture.
  if (!anyOpacity || allOpaque) opacity.clear();
  return Picture::FromBitmap(std::move(surface), w, h, std::move(opacity));
}

// A DIB file may hold a bitmap without the 14-byte file header; it gets one so the BMP decoder
// can read it.
bool IsHeaderlessDib(std::span<const std::uint8_t> b) {
  if (b.size() < 16) return false;
  const std::uint32_t size = U32(b, 0);
  if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
    return false;
  if (b.size() < size) return false;
  const std::uint16_t planes = size == 12 ? U16(b, 8) : U16(b, 12);
  return planes == 1;
}

QByteArray WithFileHeader(std::span<const std::uint8_t> b) {
  const std::uint32_t headerSize = U32(b, 0);
  std::uint32_t bitCount, colours = 0, compression = 0;
  if (headerSize == 12) {
    bitCount = U16(b, 10);
  } else {
    bitCount = U16(b, 14);
    compression = U32(b, 16);
    colours = b.size() >= 36 ? U32(b, 32) : 0;
  }
  std::uint64_t table = 0;
  const std::uint32_t entryBytes = headerSize == 12 ? 3 : 4;
  if (colours > 0 && colours <= 256) {
    table = std::uint64_t{colours} * entryBytes;
  } else if (bitCount <= 8) {
    table = (std::uint64_t{1} << bitCount) * entryBytes;
  }
  if (headerSize == 40 && (compression == 3 || compression == 6))
    table += compression == 3 ? 12 : 16;
  const std::uint64_t offBits = 14 + headerSize + table;
  QByteArray out;
  out.reserve(static_cast<qsizetype>(14 + b.size()));
  std::uint8_t head[14] = {'B', 'M'};
  bytes::SetU32(head, 2, static_cast<std::uint32_t>(14 + b.size()));
  bytes::SetU32(head, 10, static_cast<std::uint32_t>(offBits));
  out.append(reinterpret_cast<const char*>(head), 14);
  out.append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  return out;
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
  for (std::size_t x = 0; x < to.size(); ++x) {
    const QRgb p = from[x];
    to[x] = RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                static_cast<std::uint8_t>(qBlue(p)));
    if (alpha) opacity.Set(firstIndex + x, static_cast<std::uint8_t>(qAlpha(p)));
  }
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
                     const std::string& path) {
  const auto failed = [&] {
    LoadFailure(path,
                "the picture data cannot be decoded (" + reader.errorString().toStdString() + ")");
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

// One destination pixel's share of source pixels along one axis.
struct Tap {
  int index;
  double weight;
};

// For each of `count` destination pixels, the bitmap pixels it takes: the destination pixel i
// covers the natural interval start + [i, i + 1) * length / count, which is `scale` bitmap pixels
// to the natural pixel. Shrinking averages every bitmap pixel the interval covers, weighted by
// the part covered; otherwise the bitmap pixel under the interval's centre is taken whole.
// Bitmap pixels outside 0 .. size - 1 are never taken.
std::vector<std::vector<Tap>> AxisTaps(int first, int count, int total, double start, double length,
                                       double scale, int size) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(count));
  const double step = length / total;
  const bool shrink = std::abs(step * scale) > 1.0;
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    auto& out = taps[static_cast<std::size_t>(k)];
    if (shrink) {
      double a = (start + i * step) * scale, b = (start + (i + 1) * step) * scale;
      if (a > b) std::swap(a, b);
      const double span = b - a;
      const auto lo = static_cast<std::int64_t>(std::floor(a));
      const auto hi = static_cast<std::int64_t>(std::ceil(b));
      for (std::int64_t p = std::max<std::int64_t>(lo, 0); p < std::min<std::int64_t>(hi, size);
           ++p) {
        const double covered =
            std::min(b, static_cast<double>(p + 1)) - std::max(a, static_cast<double>(p));
        if (covered > 0) out.push_back({static_cast<int>(p), covered / span});
      }
    } else {
      const double centre = (start + (i + 0.5) * step) * scale;
      const double p = std::floor(centre);
      if (p >= 0 && p < size) out.push_back({static_cast<int>(p), 1.0});
    }
  }
  return taps;
}

// Bitmaps and icons: separable area average or pixel blocks, with opacity.
void PaintBitmap(Surface& target, const Surface& bitmap, std::span<const std::uint8_t> alpha,
                 int naturalWidth, int naturalHeight, int x1, int y1, int width1, int height1,
                 double x2, double y2, double width2, double height2, std::uint32_t rop) {
  if (bitmap.Empty() || naturalWidth <= 0 || naturalHeight <= 0) return;
  // A negative destination size mirrors: walk the destination from its other edge.
  if (width1 < 0) {
    x1 += width1;
    width1 = -width1;
    x2 += width2;
    width2 = -width2;
  }
  if (height1 < 0) {
    y1 += height1;
    height1 = -height1;
    y2 += height2;
    height2 = -height2;
  }
  const int dx0 = std::max(x1, 0);
  const auto dx1 =
      static_cast<int>(std::min<std::int64_t>(std::int64_t{x1} + width1, target.Width()));
  const int dy0 = std::max(y1, 0);
  const auto dy1 =
      static_cast<int>(std::min<std::int64_t>(std::int64_t{y1} + height1, target.Height()));
  if (dx0 >= dx1 || dy0 >= dy1) return;
  const double scaleX = static_cast<double>(bitmap.Width()) / naturalWidth;
  const double scaleY = static_cast<double>(bitmap.Height()) / naturalHeight;
  const auto tapsX = AxisTaps(dx0 - x1, dx1 - dx0, width1, x2, width2, scaleX, bitmap.Width());
  const auto tapsY = AxisTaps(dy0 - y1, dy1 - dy0, height1, y2, height2, scaleY, bitmap.Height());
  const bool hasAlpha = !alpha.empty();
  const auto stride = static_cast<std::size_t>(bitmap.Width());
  for (int ty = dy0; ty < dy1; ++ty) {
    const auto& ys = tapsY[static_cast<std::size_t>(ty - dy0)];
    if (ys.empty()) continue;
    auto out = target.Row(ty);
    for (int tx = dx0; tx < dx1; ++tx) {
      const auto& xs = tapsX[static_cast<std::size_t>(tx - dx0)];
      if (xs.empty()) continue;
      double r = 0, g = 0, b = 0, cover = 0;
      for (const Tap& ty_ : ys) {
        const auto src = bitmap.Row(ty_.index);
        for (const Tap& tx_ : xs) {
          double w = ty_.weight * tx_.weight;
          if (hasAlpha)
            w *= alpha[static_cast<std::size_t>(ty_.index) * stride +
                       static_cast<std::size_t>(tx_.index)] /
                 255.0;
          const Colour c = src[static_cast<std::size_t>(tx_.index)];
          r += w * RedOf(c);
          g += w * GreenOf(c);
          b += w * BlueOf(c);
          cover += w;
        }
      }
      if (cover <= 1e-9) continue;
      const auto channel = [cover](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v / cover), 0L, 255L));
      };
      const Colour dst = out[static_cast<std::size_t>(tx)];
      const Colour res = ApplyRasterOp(rop, RGB(channel(r), channel(g), channel(b)), dst);
      if (cover >= 1.0 - 1e-9) {
        out[static_cast<std::size_t>(tx)] = res;
      } else {
        const auto mix = [cover](int s, int d) {
          return static_cast<std::uint8_t>(std::lround(s * cover + d * (1.0 - cover)));
        };
        out[static_cast<std::size_t>(tx)] =
            RGB(mix(RedOf(res), RedOf(dst)), mix(GreenOf(res), GreenOf(dst)),
                mix(BlueOf(res), BlueOf(dst)));
      }
    }
  }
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
  SaveFailure(path, std::generic_category().message(written.error));
}

void SaveBmp(const QImage& image, const std::string& path) {
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) SaveFailure(path, writer.errorString().toStdString());
  Replace(path, std::span(reinterpret_cast<const std::uint8_t*>(bmp.constData()),
                          static_cast<std::size_t>(bmp.size())));
}

void SaveIco(const Icon& icon, const std::string& path) {
  const int w = icon.colour.Width(), h = icon.colour.Height();
  if (w <= 0 || h <= 0 || w > 256 || h > 256)
    SaveFailure(path, "an icon must measure 1 to 256 pixels a side");
  if (icon.mask.Width() != w || icon.mask.Height() != h)
    SaveFailure(path, "the icon's mask does not match its colours");
  std::vector<std::uint8_t> bytes;
  try {
    cFileIcon file;
    if (icon.bitCount == 4) {
      file.AddImage(w, h, 16);
      cPalette standard;
      standard.CreateSixteenColour();
      standard.SetToIcon(file, 1);
    } else {
      file.AddImage(w, h, 24);
    }
    // Black marks the opaque pixels of the mask.
    Surface mask = icon.mask;
    mask.SetBackColour(RGB(0, 0, 0));
    file.SetIconFromBitmap(icon.colour, 1, 0, 0, false, -1, &mask);
    bytes = file.IconFileBytes();
  } catch (const std::exception& e) {
    SaveFailure(path, e.what());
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

Picture LoadPicture(const std::string& path, const PictureLoadHint& hint) {
  const QString name = QString::fromStdString(path);
  const QFileInfo info(name);
  if (path.empty()) LoadFailure(path, "no file name was given");
  if (!info.exists()) LoadFailure(path, "the file does not exist");
  if (info.isDir()) LoadFailure(path, "it is a folder, not a file");
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) LoadFailure(path, file.errorString().toStdString());
  const qint64 size = file.size();
  if (size <= 0) LoadFailure(path, "the file is empty");

  // Map the file rather than copy it; fall back to reading when it cannot be mapped.
  QByteArray owned;
  const uchar* data = file.map(0, size);
  if (!data) {
    owned = file.readAll();
    if (owned.size() != size) LoadFailure(path, "the file could not be read completely");
    data = reinterpret_cast<const uchar*>(owned.constData());
  }
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(size));

  try {
    if (LooksLikeEmf(bytes)) {
      std::shared_ptr<const SvgMetafile> emf = LoadEmf(bytes);
      return Picture::FromMetafile(emf, emf->WidthHiMetric(), emf->HeightHiMetric());
    }
    if (LooksLikeWmf(bytes)) {
      std::shared_ptr<const SvgMetafile> wmf = LoadWmf(bytes);
      return Picture::FromMetafile(wmf, wmf->WidthHiMetric(), wmf->HeightHiMetric());
    }
  } catch (const std::runtime_error& e) {
    LoadFailure(path, e.what());
  }

  QByteArray content =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!(bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') && IsHeaderlessDib(bytes))
    content = WithFileHeader(bytes);
  const std::span<const std::uint8_t> image(
      reinterpret_cast<const std::uint8_t*>(content.constData()),
      static_cast<std::size_t>(content.size()));
  QBuffer buffer(&content);
  buffer.open(QIODevice::ReadOnly);
  SetAllocationLimitOnce();
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "bmp" && format != "jpeg" && format != "gif" && format != "png")
    LoadFailure(
        path,
        "it is not a picture in a format that can be read (BMP, DIB, JPEG, GIF, PNG, WMF or EMF)");
  QSize full = reader.size();
  // A BMP stored top row first has a negative height; the decoder reports it as it stands.
  if (format == "bmp" && full.height() < 0) full.setHeight(-full.height());
  if (!full.isValid() || full.isEmpty()) LoadFailure(path, "its size cannot be read");
  const std::int64_t pixels = std::int64_t{full.width()} * full.height();
  if (pixels > kMaxPicturePixels)
    LoadFailure(path, "it measures " + std::to_string(full.width()) + " x " +
                          std::to_string(full.height()) +
                          " pixels, more than the 100 megapixels a picture may have");
  try {
    if (format == "bmp") {
      CheckBmp(image);
      if (std::optional<Picture> sixteen = DecodeSixteenBitBmp(image)) return std::move(*sixteen);
    }
    if (format == "jpeg") CheckJpeg(image);
    if (format == "gif") CheckGif(image);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, e.what());
  }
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
  return DecodeBitmap(reader, decodedSize, upright.width(), upright.height(), path);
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
      std::vector<std::uint8_t> opacity(icon.colour.Pixels().size(), 255);
      if (icon.mask.Width() == icon.colour.Width() && icon.mask.Height() == icon.colour.Height()) {
        const auto mask = icon.mask.Pixels();
        for (std::size_t i = 0; i < opacity.size(); ++i)
          opacity[i] = mask[i] == RGB(0, 0, 0) ? 255 : 0;
      }
      PaintBitmap(target, icon.colour, opacity, icon.colour.Width(), icon.colour.Height(), x1, y1,
                  width1, height1, x2, y2, width2, height2, rop);
      return;
    }
    case Picture::Kind::Metafile:
      PaintMetafile(target, *picture.Metafile(), x1, y1, width1, height1, x2, y2, width2, height2,
                    rop);
      return;
  }
}

void SavePicture(const Picture& picture, const std::string& path) {
  if (path.empty()) SaveFailure(path, "no file name was given");
  switch (picture.Type()) {
    case Picture::Kind::None:
      SaveFailure(path, "there is no picture to save");
    case Picture::Kind::Bitmap: {
      // A bitmap decoded at a reduced size is saved as it is held.
      SaveBmp(SurfaceImage(*picture.Bitmap()), path);
      return;
    }
    case Picture::Kind::Metafile: {
      // There is no metafile writer: a metafile is saved drawn at its natural size on white.
      const int w = picture.PixelWidth(), h = picture.PixelHeight();
      if (w <= 0 || h <= 0) SaveFailure(path, "the metafile has no size");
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
