#include "picture/bitmap_checks.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "icon/dib.h"
#include "platform/bytes.h"

namespace {

constexpr std::size_t kFileHeader = 14;  // "BM", file size, two reserved words, bits offset

[[noreturn]] void Fail(const char* why) { throw std::runtime_error(why); }

// Run-length records from `offBits` on: a count and a value, or an escape (end of line, end of
// picture, a jump, or a run of literal pixels padded to a 16-bit boundary).
void CheckRunLengths(std::span<const std::uint8_t> b, std::size_t offBits, std::int64_t rows,
                     bool rle8) {
  constexpr const char* kCut = "the file is cut short: its compressed pixels end early";
  bytes::ByteReader r(b);
  r.seek(offBits);
  std::int64_t line = 0;
  for (;;) {
    if (!r.has(2)) {
      if (line >= rows) return;  // some writers leave out the end-of-picture mark
      Fail(kCut);
    }
    const std::uint8_t count = r.u8(), value = r.u8();
    if (count > 0) continue;
    if (value == 0) {
      ++line;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      r.skip(1);  // the jump across
      line += r.u8();
      if (!r.ok()) Fail(kCut);
    } else {
      std::size_t literal = rle8 ? value : (value + 1u) / 2u;
      literal = (literal + 1u) & ~std::size_t{1};
      if (!r.skip(literal)) Fail(kCut);
    }
  }
}

// The 0xFF fill bytes and the marker after them; anything before the first 0xFF is a stray byte
// between segments, which readers tolerate.
std::uint8_t NextJpegMarker(bytes::ByteReader& r, const char* cut) {
  if (!r.skipTo(0xFF)) Fail(cut);
  std::uint8_t marker = 0xFF;
  while (marker == 0xFF) {
    marker = r.u8();
    if (!r.ok()) Fail(cut);
  }
  return marker;
}

// Entropy-coded data: a 0xFF is followed by a stuffed 0x00 or a restart marker until the next
// real marker, before which the reader is left.
void SkipEntropyCodedData(bytes::ByteReader& r, const char* cut) {
  for (;;) {
    const std::uint8_t next = NextJpegMarker(r, cut);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
    r.seek(r.offset() - 2);  // back to the last fill byte, so the marker is read again
    return;
  }
}

}  // namespace

void CheckBmp(std::span<const std::uint8_t> b) {
  if (b.size() < 30) Fail("the bitmap header is cut short");
  bytes::ByteReader file(b);
  file.skip(10);
  const std::uint32_t offBits = file.u32();
  const std::optional<dib::Header> header = dib::ReadHeader(b.subspan(kFileHeader));
  if (!header) Fail("the bitmap header is cut short or not valid");
  const std::int64_t width = header->width, height = header->height;
  if (width <= 0 || height == 0) Fail("the bitmap has an impossible size");
  const std::int64_t rows = height < 0 ? -height : height;
  if (offBits > b.size()) Fail("the pixel data lie past the end of the file");
  switch (header->compression) {
    case dib::kRgb:
    case dib::kBitFields:
    case dib::kAlphaBitFields: {
      if (header->bitCount == 0 || header->bitCount > 32) Fail("the bit count is not valid");
      if (!dib::Fits(offBits, rows, RowBytes(width * header->bitCount),
                     static_cast<std::int64_t>(b.size())))
        Fail("the file is cut short: its pixel data end early");
      return;
    }
    case dib::kRle8:
    case dib::kRle4:
      CheckRunLengths(b, offBits, rows, header->compression == dib::kRle8);
      return;
    default:
      // Other compressions are left to the decoder, which refuses what it does not know.
      return;
  }
}

void CheckJpeg(std::span<const std::uint8_t> b) {
  constexpr const char* kCut = "the file is cut short: its end marker is missing";
  bytes::ByteReader r(b);
  r.skip(2);  // the start-of-image marker
  for (;;) {
    const std::uint8_t marker = NextJpegMarker(r, kCut);
    if (marker == 0xD9) return;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // The segment's length counts its own two bytes, stored high byte first.
    const std::uint8_t high = r.u8(), low = r.u8();
    if (!r.ok()) Fail(kCut);
    const std::size_t length = static_cast<std::size_t>((high << 8) | low);
    if (length < 2) Fail("a segment has an impossible length");
    if (!r.skip(length - 2)) Fail(kCut);
    if (marker == 0xDA) SkipEntropyCodedData(r, kCut);
  }
}

void CheckGif(std::span<const std::uint8_t> b) {
  constexpr const char* kCut = "the file is cut short before its first picture ends";
  bytes::ByteReader r(b);
  // Signature, version and screen size; then the flags, with a global colour table after the
  // screen descriptor when the top bit is set.
  r.skip(10);
  const std::uint8_t screenFlags = r.u8();
  r.skip(2);
  if (!r.ok()) Fail(kCut);
  const auto colourTable = [](std::uint8_t flags) {
    return (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : std::size_t{0};
  };
  r.skip(colourTable(screenFlags));
  const auto skipSubBlocks = [&] {
    for (;;) {
      const std::uint8_t size = r.u8();
      if (!r.ok()) Fail(kCut);
      if (size == 0) return;
      if (!r.skip(size)) Fail(kCut);
    }
  };
  for (;;) {
    const std::uint8_t block = r.u8();
    if (!r.ok()) Fail(kCut);
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      if (!r.skip(1)) Fail(kCut);
      skipSubBlocks();
    } else if (block == 0x2C) {  // the first picture: descriptor, colour table, LZW code size
      r.skip(8);
      const std::uint8_t flags = r.u8();
      r.skip(colourTable(flags));
      if (!r.skip(1)) Fail(kCut);
      skipSubBlocks();
      return;
    } else if (block == 0x3B) {
      Fail("the file holds no picture");
    } else {
      Fail("the file has a damaged block");
    }
  }
}

std::optional<Picture> DecodeSixteenBitBmp(std::span<const std::uint8_t> b) {
  if (b.size() < kFileHeader + dib::kInfoHeader) return std::nullopt;
  bytes::ByteReader file(b);
  file.skip(10);
  const std::uint32_t offBits = file.u32();
  const std::span<const std::uint8_t> info = b.subspan(kFileHeader);
  const std::optional<dib::Header> header = dib::ReadHeader(info);
  if (!header || header->size < dib::kInfoHeader || header->bitCount != 16) return std::nullopt;
  const std::uint32_t compression = header->compression;
  if (compression != dib::kRgb && compression != dib::kBitFields &&
      compression != dib::kAlphaBitFields)
    return std::nullopt;

  std::array<std::uint32_t, 4> masks = {0x7C00, 0x03E0, 0x001F, 0};
  if (compression != dib::kRgb) {
    const auto stored = dib::ReadMasks(info, *header);
    if (!stored) Fail("the bit-field masks are cut short");
    masks = *stored;
  }
  dib::BitField channels[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (masks[i] > 0xFFFF) Fail("a bit-field mask reaches past the pixel");
    channels[i] = dib::BitField::From(masks[i]);
    if (!channels[i].Contiguous()) Fail("a bit-field mask is not contiguous");
  }
  const dib::BitField& alpha = channels[3];

  const std::int64_t width = header->width, height = header->height;
  if (width <= 0 || height == 0) Fail("the bitmap has an impossible size");
  const std::int64_t rows = height < 0 ? -height : height;
  if (width * rows > kMaxPicturePixels) Fail("the bitmap is larger than a picture may be");
  const std::int64_t rowBytes = RowBytes(width * 16);
  if (!dib::Fits(offBits, rows, rowBytes, static_cast<std::int64_t>(b.size())))
    Fail("the file is cut short: its pixel data end early");

  const int w = static_cast<int>(width), h = static_cast<int>(rows);
  Surface surface(w, h);
  std::vector<std::uint8_t> opacity;
  if (alpha.max != 0) opacity.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  bool anyOpacity = false, allOpaque = true;
  const bytes::ByteReader whole(b);
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom row first unless the height is negative.
    const std::int64_t stored = height > 0 ? h - 1 - y : y;
    bytes::ByteReader row = whole.at(static_cast<std::size_t>(offBits + stored * rowBytes),
                                     static_cast<std::size_t>(rowBytes));
    auto out = surface.Row(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t pixel = row.u16();
      out[static_cast<std::size_t>(x)] =
          RGB(channels[0].Scale(pixel), channels[1].Scale(pixel), channels[2].Scale(pixel));
      if (alpha.max != 0) {
        const std::uint8_t value = alpha.Scale(pixel);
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
  const std::optional<dib::Header> header = dib::ReadHeader(b);
  return header && dib::IsKnownHeaderSize(header->size) && header->planes == 1;
}

std::vector<std::uint8_t> WithFileHeader(std::span<const std::uint8_t> b) {
  const std::optional<dib::Header> header = dib::ReadHeader(b);
  std::uint64_t offBits = kFileHeader + b.size();
  if (header) {
    offBits = kFileHeader + header->size +
              static_cast<std::uint64_t>(dib::TableEntries(header->bitCount, header->coloursUsed)) *
                  dib::TableEntryBytes(header->size) +
              dib::MaskBytesAfterHeader(header->size, header->compression);
  }
  std::vector<std::uint8_t> out(kFileHeader);
  out.reserve(kFileHeader + b.size());
  out[0] = 'B';
  out[1] = 'M';
  bytes::SetU32(out, 2, static_cast<std::uint32_t>(kFileHeader + b.size()));
  bytes::SetU32(out, 10, static_cast<std::uint32_t>(offBits));
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
