#include "picture/bitmap_checks.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/bytes.h"

namespace {

using bytes::I32;
using bytes::U16;
using bytes::U32;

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

}  // namespace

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

bool IsHeaderlessDib(std::span<const std::uint8_t> b) {
  if (b.size() < 16) return false;
  const std::uint32_t size = U32(b, 0);
  if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
    return false;
  if (b.size() < size) return false;
  const std::uint16_t planes = size == 12 ? U16(b, 8) : U16(b, 12);
  return planes == 1;
}

std::vector<std::uint8_t> WithFileHeader(std::span<const std::uint8_t> b) {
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
  std::vector<std::uint8_t> out(14);
  out.reserve(14 + b.size());
  out[0] = 'B';
  out[1] = 'M';
  bytes::SetU32(out, 2, static_cast<std::uint32_t>(14 + b.size()));
  bytes::SetU32(out, 10, static_cast<std::uint32_t>(offBits));
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
