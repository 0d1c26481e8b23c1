#include "picture/bitmap_checks.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "icon/dib.h"
#include "platform/bytes.h"
#include "platform/checked.h"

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

constexpr const char* kTooShortForItsSize =
    "its picture data are far too short for the size it says it has";

// The 8 x 8 units of a JPEG frame whose header `r` stands in (its length is `length`), at the
// largest sampling of its components; the reader is left where it was. 0 when the header is cut
// short or the height is given later (a DNL segment).
std::uint64_t JpegUnits(const bytes::ByteReader& frame, std::size_t length) {
  bytes::ByteReader r = frame;
  r.skip(1);  // sample precision
  const auto bigEndian16 = [&r] {
    const std::uint64_t high = r.u8();
    return (high << 8) | r.u8();
  };
  const std::uint64_t height = bigEndian16();
  const std::uint64_t width = bigEndian16();
  const std::uint8_t components = r.u8();
  std::uint64_t h = 1, v = 1;
  for (std::uint8_t i = 0; i < components && 8u + 3u * i <= length; ++i) {
    r.skip(1);
    const std::uint8_t sampling = r.u8();
    r.skip(1);
    h = std::max<std::uint64_t>(h, sampling >> 4);
    v = std::max<std::uint64_t>(v, sampling & 15);
  }
  if (!r.ok()) return 0;
  return ((width + 8 * h - 1) / (8 * h)) * ((height + 8 * v - 1) / (8 * v));
}

bool SkipGifSubBlocks(bytes::ByteReader& r) {
  for (;;) {
    const std::uint8_t size = r.u8();
    if (!r.ok()) return false;
    if (size == 0) return true;
    if (!r.skip(size)) return false;
  }
}

std::size_t GifColourTable(std::uint8_t flags) {
  return (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : std::size_t{0};
}

enum class GifWalk { Picture, Cut, NoPicture, Damaged };

// Walks past a GIF's screen descriptor, its colour table and any extensions to the first
// picture's descriptor (just after its 0x2C), or says why it stopped.
GifWalk WalkToFirstGifPicture(bytes::ByteReader& r) {
  // Signature, version and screen size; then the flags, with a global colour table after the
  // screen descriptor when the top bit is set.
  r.skip(10);
  const std::uint8_t screenFlags = r.u8();
  r.skip(2);
  if (!r.ok()) return GifWalk::Cut;
  r.skip(GifColourTable(screenFlags));
  for (;;) {
    const std::uint8_t block = r.u8();
    if (!r.ok()) return GifWalk::Cut;
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      if (!r.skip(1) || !SkipGifSubBlocks(r)) return GifWalk::Cut;
    } else if (block == 0x2C) {
      return GifWalk::Picture;
    } else {
      return block == 0x3B ? GifWalk::NoPicture : GifWalk::Damaged;
    }
  }
}

PixelSize Larger(PixelSize a, std::int64_t width, std::int64_t height) {
  return {std::max(a.width, width), std::max(a.height, height)};
}

}  // namespace

bool OverPixelLimit(PixelSize size) {
  return size.width > 0 && size.height > 0 && size.width > kMaxPicturePixels / size.height;
}

std::optional<PixelSize> DeclaredPixelSize(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') r.skip(kFileHeader);
  if (const auto header = dib::ReadHeader(b.subspan(r.offset()));
      header && dib::IsKnownHeaderSize(header->size) && header->width > 0 && header->height != 0)
    return PixelSize{header->width, header->height < 0 ? -header->height : header->height};
  if (b.size() >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
    r.seek(6);
    const PixelSize screen{r.u16(), r.u16()};
    r.seek(0);
    if (WalkToFirstGifPicture(r) != GifWalk::Picture) return screen;
    const std::int64_t left = r.u16(), top = r.u16(), width = r.u16(), height = r.u16();
    return r.ok() ? Larger(screen, left + width, top + height) : screen;
  }
  if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    // The first chunk, IHDR.
    return PixelSize{bytes::U32BigEndian(b, 16), bytes::U32BigEndian(b, 20)};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    // The frame header (SOF0 to SOF15, less DHT, JPG and DAC) holds the size.
    try {
      r.skip(2);
      for (;;) {
        const std::uint8_t marker = NextJpegMarker(r, "");
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const std::size_t length = std::size_t{r.u8()} << 8 | r.u8();
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
          r.skip(1);  // sample precision
          const std::int64_t height = std::int64_t{r.u8()} << 8 | r.u8();
          const std::int64_t width = std::int64_t{r.u8()} << 8 | r.u8();
          return r.ok() ? std::optional(PixelSize{width, height}) : std::nullopt;
        }
        if (length < 2 || !r.skip(length - 2)) return std::nullopt;
      }
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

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
      if (!dib::Fits(offBits, rows, RowBytes((CheckedInt(width) * header->bitCount).Saturated()),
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
  // Of a sequential picture coded by Huffman tables (the frame kinds 0xC0 and 0xC1): its units
  // of 8 x 8 pixels a side (at the largest sampling), each of which takes two bits at least,
  // and the bytes of coded data there are.
  std::uint64_t units = 0, coded = 0;
  for (;;) {
    const std::uint8_t marker = NextJpegMarker(r, kCut);
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // The segment's length counts its own two bytes, stored high byte first.
    const std::uint8_t high = r.u8(), low = r.u8();
    if (!r.ok()) Fail(kCut);
    const std::size_t length = static_cast<std::size_t>((high << 8) | low);
    if (length < 2) Fail("a segment has an impossible length");
    if ((marker == 0xC0 || marker == 0xC1) && units == 0) units = JpegUnits(r, length);
    if (!r.skip(length - 2)) Fail(kCut);
    if (marker == 0xDA) {
      const std::size_t start = r.offset();
      SkipEntropyCodedData(r, kCut);
      coded += r.offset() - start;
    }
  }
  if (coded * 4 < units) Fail(kTooShortForItsSize);
}

// The most pixels one byte of GIF picture data can give: a 12-bit code stands for at most the
// 4096 pixels of the longest string its table can hold.
constexpr std::uint64_t kGifPixelsPerByte = 2731;

void CheckGif(std::span<const std::uint8_t> b) {
  constexpr const char* kCut = "the file is cut short before its first picture ends";
  bytes::ByteReader r(b);
  switch (WalkToFirstGifPicture(r)) {
    case GifWalk::Picture:
      break;
    case GifWalk::Cut:
      Fail(kCut);
    case GifWalk::NoPicture:
      Fail("the file holds no picture");
    case GifWalk::Damaged:
      Fail("the file has a damaged block");
  }
  // The first picture: descriptor, colour table, LZW code size, then its data.
  r.skip(4);
  const std::uint64_t width = r.u16(), height = r.u16();
  const std::uint8_t flags = r.u8();
  r.skip(GifColourTable(flags));
  if (!r.skip(1)) Fail(kCut);
  const std::size_t start = r.offset();
  if (!SkipGifSubBlocks(r)) Fail(kCut);
  if ((r.offset() - start) * kGifPixelsPerByte + 4096 < width * height) Fail(kTooShortForItsSize);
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
  if ((CheckedInt(width) * rows).Saturated() > kMaxPicturePixels)
    Fail("the bitmap is larger than a picture may be");
  const std::int64_t rowBytes = RowBytes((CheckedInt(width) * 16).Saturated());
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
