/*
 * Computes where a device-independent bitmap's colour table, bit-field masks and pixel rows lie,
 * and reads and writes its header records. TableOffset, BitsOffset and MaskOffset each add to the
 * offset before them, with sums kept in CheckedInt so that an overflowing header gives a saturated
 * offset instead of a wrapped one. The readers never pass the bytes they are given: ReadInfoHeader
 * works on a zero-padded copy, and ReadHeader first checks the declared size. ReadIconLayout ties
 * these together for an icon block: it settles its masks, checks that its colour table fits, and
 * derives where its pixel bits start and how wide a row is.
 */
#include "icon/dib.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/checked.h"

// 33 bits need two words, 8 bytes; 32 bits need 4; 0 or fewer give 0.
std::int64_t RowBytes(std::int64_t bits) {
  if (bits <= 0) return 0;
  // Whole 32-bit words, without adding first: `bits` may be near the 64-bit limit.
  return (bits / 32 + (bits % 32 != 0 ? 1 : 0)) * 4;
}

std::int64_t ColourTableCount(const BitmapInfoHeader& header) {
  return dib::TableEntries(header.biBitCount, header.biClrUsed);
}

// A 40-byte header at 8 bits with no colours-used value gives 40 + 4 x 256 = 1064.
std::int64_t BitsOffset(const BitmapInfoHeader& header) {
  return (CheckedInt(dib::TableOffset(header)) + CheckedInt(4) * ColourTableCount(header))
      .Saturated();
}

namespace dib {

// biSize 40 with kBitFields gives 52, a 108-byte header gives 108, and a claimed 12 gives 40.
std::int64_t TableOffset(const BitmapInfoHeader& header) {
  return std::int64_t{std::max<std::uint32_t>(header.biSize, kInfoHeader)} +
         MaskBytesAfterHeader(header.biSize, header.biCompression);
}

// Row bits are planes x width x bit count, returned at once if they overflow. A 32-wide 1-bit
// block with two table entries and 32 colour rows gives 40 + 8 + 32 x 4 = 176.
std::int64_t MaskOffset(const BitmapInfoHeader& header, std::int64_t colourRows) {
  const std::int64_t planes = header.biPlanes == 0 ? 1 : header.biPlanes;
  const CheckedInt rowBits = CheckedInt(planes) * header.biWidth * header.biBitCount;
  if (!rowBits.ok()) return rowBits.Saturated();
  return (CheckedInt(BitsOffset(header)) + CheckedInt(colourRows) * RowBytes(rowBits.ValueOr(0)))
      .Saturated();
}

// b = 4 gives 16, b = 0 gives 1, b = 32 gives 0.
std::int64_t PaletteCopyEntries(std::uint32_t directoryBitCount) {
  return directoryBitCount > 8 ? 0 : std::int64_t{1} << directoryBitCount;
}

bool IsKnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case kCoreHeader:
    case kInfoHeader:
    case kInfoHeaderRgbMasks:
    case kInfoHeaderRgbaMasks:
    case kV4Header:
    case kV5Header:
      return true;
    default:
      return false;
  }
}

// A non-zero colours-used value wins even past what the bit count can index: 8 bits with 300 used
// give 300.
std::int64_t TableEntries(std::uint32_t bitCount, std::uint32_t coloursUsed) {
  if (coloursUsed != 0) return coloursUsed;
  switch (bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
      return std::int64_t{1} << bitCount;
    default:
      return 0;
  }
}

std::uint32_t TableEntryBytes(std::uint32_t headerSize) {
  return headerSize == kCoreHeader ? 3 : 4;
}

std::uint32_t MaskBytesAfterHeader(std::uint32_t headerSize, std::uint32_t compression) {
  if (headerSize != kInfoHeader) return 0;
  if (compression == kBitFields) return 12;
  if (compression == kAlphaBitFields) return 16;
  return 0;
}

BitmapInfoHeader ReadInfoHeader(std::span<const std::uint8_t> block) {
  std::uint8_t raw[kInfoHeader] = {};
  std::copy_n(block.begin(), std::min<std::size_t>(block.size(), kInfoHeader), raw);
  bytes::ByteReader r(raw);
  BitmapInfoHeader h;
  h.biSize = r.u32();
  h.biWidth = r.i32();
  h.biHeight = r.i32();
  h.biPlanes = r.u16();
  h.biBitCount = r.u16();
  h.biCompression = r.u32();
  h.biSizeImage = r.u32();
  h.biXPelsPerMeter = r.i32();
  h.biYPelsPerMeter = r.i32();
  h.biClrUsed = r.u32();
  h.biClrImportant = r.u32();
  return h;
}

// Writes the eleven fields in the order ReadInfoHeader reads them, 40 bytes in all; signed fields
// go out as their unsigned bit patterns.
std::vector<std::uint8_t> InfoHeaderBytes(const BitmapInfoHeader& h) {
  std::vector<std::uint8_t> out;
  out.reserve(kInfoHeader);
  bytes::PutU32(out, h.biSize);
  bytes::PutU32(out, static_cast<std::uint32_t>(h.biWidth));
  bytes::PutU32(out, static_cast<std::uint32_t>(h.biHeight));
  bytes::PutU16(out, h.biPlanes);
  bytes::PutU16(out, h.biBitCount);
  bytes::PutU32(out, h.biCompression);
  bytes::PutU32(out, h.biSizeImage);
  bytes::PutU32(out, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  bytes::PutU32(out, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  bytes::PutU32(out, h.biClrUsed);
  bytes::PutU32(out, h.biClrImportant);
  return out;
}

std::optional<Header> ReadHeader(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  Header h;
  h.size = r.u32();
  if (!r.ok() || h.size > b.size()) return std::nullopt;
  if (h.size == kCoreHeader) {
    h.width = r.u16();
    h.height = r.u16();
    h.planes = r.u16();
    h.bitCount = r.u16();
    return h;
  }
  // 16 bytes hold size, width, height, planes and bit count; anything shorter other than 12 is
  // refused.
  if (h.size < 16) return std::nullopt;
  // Only the declared header is read: what lies past it reads as 0.
  const BitmapInfoHeader info = ReadInfoHeader(b.first(h.size));
  h.width = info.biWidth;
  h.height = info.biHeight;
  h.planes = info.biPlanes;
  h.bitCount = info.biBitCount;
  h.compression = info.biCompression;
  h.coloursUsed = info.biClrUsed;
  return h;
}

std::optional<std::array<std::uint32_t, 4>> ReadMasks(std::span<const std::uint8_t> b,
                                                      const Header& header) {
  // Four masks when the header has room for alpha (56 bytes and up), or when a header shorter than
  // 52 says kAlphaBitFields; three otherwise, as for a 52-byte header or a 40-byte one with
  // kBitFields.
  std::size_t count = 3;
  if (header.size >= kInfoHeaderRgbaMasks ||
      (header.size < kInfoHeaderRgbMasks && header.compression == kAlphaBitFields))
    count = 4;
  bytes::ByteReader r(b);
  // The masks start at byte 40 both inside the longer headers and after a 40-byte one.
  r.seek(kInfoHeader);
  std::array<std::uint32_t, 4> masks{};
  for (std::size_t i = 0; i < count; ++i) masks[i] = r.u32();
  if (!r.ok()) return std::nullopt;
  return masks;
}

BitField BitField::From(std::uint32_t mask) {
  BitField f;
  // A zero mask is an absent channel; the loop below would never end on it.
  if (mask == 0) return f;
  f.mask = mask;
  while (((mask >> f.shift) & 1u) == 0) ++f.shift;
  f.max = mask >> f.shift;
  return f;
}

std::uint8_t BitField::Scale(std::uint32_t pixel) const {
  if (max == 0) return 0;
  const std::uint64_t v = (pixel & mask) >> shift;
  // Rounded to nearest: with max 31, value 31 gives 255 and 15 gives (3825 + 15) / 31 = 123. The
  // 64-bit product cannot overflow.
  return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
}

std::optional<IconLayout> ReadIconLayout(std::span<const std::uint8_t> block) {
  const auto size = static_cast<std::int64_t>(block.size());
  if (size < kInfoHeader) return std::nullopt;
  const BitmapInfoHeader h = ReadInfoHeader(block);
  // Height counts colour and mask rows together, so at least 2 leaves a picture of at least one
  // row.
  if (h.biSize < kInfoHeader || h.biSize > size || h.biWidth <= 0 || h.biHeight < 2)
    return std::nullopt;
  IconLayout l;
  l.header = h;
  l.width = h.biWidth;
  l.height = h.biHeight / 2;
  l.bits = h.biBitCount;
  switch (l.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 24:
      if (h.biCompression != kRgb) return std::nullopt;
      break;
    case 16:
    case 32:
      if (h.biCompression == kRgb) {
        if (l.bits == 16) {
          l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
        } else {
          l.masks[0] = 0xFF0000, l.masks[1] = 0x00FF00, l.masks[2] = 0x0000FF;
        }
      } else if (h.biCompression == kBitFields) {
        // ReadMasks's count rule applies to a Header built from this one; only red, green and blue
        // are kept.
        const auto masks = ReadMasks(block, Header{h.biSize, h.biWidth, h.biHeight, h.biPlanes,
                                                   h.biBitCount, h.biCompression, h.biClrUsed});
        if (!masks) return std::nullopt;
        std::copy_n(masks->begin(), 3, l.masks);
      } else {
        return std::nullopt;
      }
      break;
    default:
      return std::nullopt;
  }
  l.tableOffset = TableOffset(h);
  l.tableCount = ColourTableCount(h);
  if (!Fits(l.tableOffset, l.tableCount, 4, size)) return std::nullopt;
  l.bitsOffset = (CheckedInt(l.tableOffset) + CheckedInt(4) * l.tableCount).Saturated();
  // The row width in bits is saturated, so RowBytes gets a huge value rather than a wrapped one.
  l.stride = RowBytes((CheckedInt(l.width) * l.bits).Saturated());
  return l;
}

}  // namespace dib
