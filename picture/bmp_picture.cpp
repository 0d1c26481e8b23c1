/*
 * Decodes BMP files into a Picture and writes a Surface back out as a 24-bit BMP. DecodeBmpPicture
 * lets DecodeSixteenBitBmp take 16-bit files first. For every other file it checks the header and
 * the pairing of bit count and compression, then finds the colour table and the pixel start. It
 * then hands the work to one of three decoders: DecodeIndexed for packed indices, DecodeRunLengths
 * for RLE4 and RLE8, and DecodeDirect for 24- and 32-bit pixels. All of them write through Rows,
 * which turns stored row order into surface rows, and only DecodeDirect yields an opacity plane.
 */
#include "picture/bmp_picture.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "icon/dib.h"
#include "picture/bitmap_checks.h"
#include "platform/bytes.h"
#include "platform/checked.h"

namespace {

// The BMP file header that comes before the info header: "BM", the file size, two reserved words
// and the pixel offset.
constexpr std::size_t kFileHeader = 14;

[[noreturn]] void Fail(const char* why) { throw std::runtime_error(why); }

// Where the pixels of a bitmap go, row by row as stored: the surface row of stored row `n`.
struct Rows {
  Surface surface;
  bool bottomUp = true;
  int Row(std::int64_t stored) const {
    // For a bottom-up bitmap of height 4, stored row 0 lands on surface row 3 and stored row 3 on
    // surface row 0; a top-down bitmap keeps the order it was stored in.
    return static_cast<int>(bottomUp ? surface.Height() - 1 - stored : stored);
  }
};

// The colour table, always 256 entries: indices past the stored table are black.
std::array<Colour, 256> ReadTable(std::span<const std::uint8_t> b, std::size_t at,
                                  std::int64_t entries, std::uint32_t entryBytes) {
  std::array<Colour, 256> table{};
  bytes::ByteReader r(b);
  if (!r.seek(at)) Fail("the colour table lies past the end of the file");
  // A table that says it has more than 256 entries is read only up to 256, so every index an 8-bit
  // pixel can hold finds an entry.
  for (std::int64_t i = 0; i < std::min<std::int64_t>(entries, 256); ++i) {
    const std::span<const std::uint8_t> entry = r.bytes(entryBytes);
    if (!r.ok()) Fail("the colour table is cut short");
    // The first three bytes of each entry are blue, green, red; any further byte of an entry is
    // stepped over by the reader.
    table[static_cast<std::size_t>(i)] = RGB(entry[2], entry[1], entry[0]);
  }
  return table;
}

void DecodeIndexed(const bytes::ByteReader& whole, std::size_t start, std::int64_t rowBytes,
                   int bits, const std::array<Colour, 256>& table, Rows& out) {
  const int w = out.surface.Width();
  // 1 bit packs 8 pixels a byte, 4 bits packs 2 and 8 bits packs 1; valueMask keeps one pixel's
  // bits.
  const unsigned perByte = 8u / static_cast<unsigned>(bits);
  const unsigned valueMask = (1u << bits) - 1u;
  for (int n = 0; n < out.surface.Height(); ++n) {
    bytes::ByteReader row = whole.at(start + static_cast<std::size_t>(n) *
                                                 static_cast<std::size_t>(rowBytes),
                                     static_cast<std::size_t>(rowBytes));
    // Each row is checked as it is read, not the whole block up front.
    if (!row.ok()) Fail("the file is cut short: its pixel data end early");
    auto pixels = out.surface.Row(out.Row(n));
    std::uint8_t byte = 0;
    for (int x = 0; x < w; ++x) {
      const unsigned slot = static_cast<unsigned>(x) % perByte;
      if (slot == 0) byte = row.u8();
      // The leftmost pixel sits in the high bits: at 4 bits slot 0 shifts by 4 and slot 1 by 0; at
      // 1 bit slot 0 shifts by 7.
      const unsigned shift = 8u - static_cast<unsigned>(bits) * (slot + 1u);
      pixels[static_cast<std::size_t>(x)] = table[(byte >> shift) & valueMask];
    }
  }
}

// Run-length records: a count and a value (two alternating values for 4 bits), or an escape:
// end of line, end of picture, a jump, or literal pixels padded to a 16-bit boundary.
void DecodeRunLengths(const bytes::ByteReader& whole, std::size_t start, bool rle8,
                      const std::array<Colour, 256>& table, Rows& out) {
  // Pixels that no record reaches are left as entry 0, for example those skipped by a jump, cut
  // off by an early end of line or left when the data run out.
  out.surface.Fill(table[0]);
  bytes::ByteReader r = whole;
  r.seek(start);
  const std::int64_t w = out.surface.Width(), h = out.surface.Height();
  std::int64_t x = 0, line = 0;
  // Writes past the right edge or the last line are dropped, but x still advances so the records
  // stay in step.
  const auto put = [&](std::uint8_t index) {
    if (x < w && line < h) out.surface.Row(out.Row(line))[static_cast<std::size_t>(x)] = table[index];
    ++x;
  };
  // A stream that ends before every line is done is not an error here; the rest stays entry 0.
  while (line < h && r.has(2)) {
    const std::uint8_t count = r.u8(), value = r.u8();
    if (count > 0) {
      // A run stops at the row's end, and at 4 bits it alternates high and low nibble: count 5
      // with value 0x12 gives 1, 2, 1, 2, 1.
      for (unsigned i = 0; i < count && x < w; ++i)
        put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 15));
      continue;
    }
    if (value == 0) {
      ++line;
      x = 0;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      // A jump moves right by its first byte and down by its second without resetting x.
      x += r.u8();
      line += r.u8();
    } else {
      // At 4 bits two pixels share a byte, so 5 literal pixels take 3 bytes.
      const std::size_t literalBytes = rle8 ? value : (value + 1u) / 2u;
      const std::span<const std::uint8_t> literal = r.bytes(literalBytes);
      if (!r.ok()) return;  // what was decoded stays; CheckBmp has refused a cut-short file
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t byte = literal[rle8 ? i : i / 2];
        put(rle8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 15));
      }
      // Literal data are padded to a 16-bit boundary: 3 bytes of RLE8 literals are followed by one
      // skipped byte.
      if (literalBytes % 2 != 0) r.skip(1);
    }
  }
}

// 24- and 32-bit pixels; bit fields (with alpha, when given) or blue, green, red bytes.
std::vector<std::uint8_t> DecodeDirect(const bytes::ByteReader& whole, std::size_t start,
                                       std::int64_t rowBytes, int bits,
                                       const std::array<dib::BitField, 4>* fields, Rows& out) {
  const int w = out.surface.Width(), h = out.surface.Height();
  // Alpha exists only with bit fields whose alpha mask is non-zero; plain 24- and 32-bit pixels
  // give no opacity.
  const bool alpha = fields && (*fields)[3].max != 0;
  std::vector<std::uint8_t> opacity;
  // The opacity plane is indexed by surface row y, not by stored row n, so it lines up with the
  // pixels.
  if (alpha) opacity.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  bool anyOpacity = false, allOpaque = true;
  for (int n = 0; n < h; ++n) {
    bytes::ByteReader row = whole.at(start + static_cast<std::size_t>(n) *
                                                 static_cast<std::size_t>(rowBytes),
                                     static_cast<std::size_t>(rowBytes));
    if (!row.ok()) Fail("the file is cut short: its pixel data end early");
    const int y = out.Row(n);
    auto pixels = out.surface.Row(y);
    for (int x = 0; x < w; ++x) {
      if (!fields) {
        // Without fields, bits is 24 or 32; blue, green and red come first and the fourth byte of
        // a 32-bit pixel is not used.
        const std::span<const std::uint8_t> p = row.bytes(static_cast<std::size_t>(bits / 8));
        pixels[static_cast<std::size_t>(x)] = RGB(p[2], p[1], p[0]);
        continue;
      }
      // With fields the pixel is always 32 bits, since the format check allows bit fields only at
      // 32.
      const std::uint32_t p = row.u32();
      const auto& f = *fields;
      pixels[static_cast<std::size_t>(x)] = RGB(f[0].Scale(p), f[1].Scale(p), f[2].Scale(p));
      if (alpha) {
        const std::uint8_t a = f[3].Scale(p);
        opacity[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                static_cast<std::size_t>(x)] = a;
        anyOpacity = anyOpacity || a != 0;
        allOpaque = allOpaque && a == 255;
      }
    }
  }
  // An alpha field of zeros throughout is an unused one, not an invisible picture.
  if (!anyOpacity || allOpaque) opacity.clear();
  // The plane is also dropped when every pixel is fully opaque, since it then adds nothing.
  return opacity;
}

}  // namespace

Picture DecodeBmpPicture(std::span<const std::uint8_t> b) {
  // DecodeSixteenBitBmp returns no picture for anything but a 16-bit BMP, so every other file
  // falls through to here.
  if (std::optional<Picture> sixteen = DecodeSixteenBitBmp(b)) return std::move(*sixteen);
  if (b.size() < kFileHeader) Fail("the bitmap header is cut short");
  const std::uint32_t offBits = bytes::U32(b, 10);
  const std::span<const std::uint8_t> info = b.subspan(kFileHeader);
  const std::optional<dib::Header> header = dib::ReadHeader(info);
  if (!header || !dib::IsKnownHeaderSize(header->size))
    Fail("the bitmap header is cut short or not valid");
  const std::int64_t width = header->width, height = header->height;
  if (width <= 0 || height == 0) Fail("the bitmap has an impossible size");
  const std::int64_t rows = height < 0 ? -height : height;
  // The product saturates instead of overflowing, so a huge width times height still compares
  // above the limit.
  if ((CheckedInt(width) * rows).Saturated() > kMaxPicturePixels)
    Fail("the bitmap is larger than a picture may be");
  const int bits = header->bitCount;
  const std::uint32_t compression = header->compression;
  const bool rle = compression == dib::kRle8 || compression == dib::kRle4;
  const bool fields = compression == dib::kBitFields || compression == dib::kAlphaBitFields;
  // The readable kinds are: uncompressed 1, 4, 8, 24 or 32 bits; RLE8 at 8 bits; RLE4 at 4 bits;
  // bit fields at 32 bits.
  if (!(compression == dib::kRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) &&
      !(compression == dib::kRle8 && bits == 8) && !(compression == dib::kRle4 && bits == 4) &&
      !(fields && bits == 32))
    Fail("its kind of bitmap (bit count and compression) cannot be read");

  // The colour table follows the header and any masks; the pixels follow it, or lie where the
  // file header says when that is further on.
  const std::size_t tableAt =
      kFileHeader + header->size + dib::MaskBytesAfterHeader(header->size, compression);
  std::int64_t entries = 0;
  if (bits <= 8) {
    entries = dib::TableEntries(static_cast<std::uint32_t>(bits), header->coloursUsed);
    // A table of 0 or more than 256 entries is refused before any pixel is read.
    if (entries < 1 || entries > 256) Fail("the colour table has an impossible size");
  }
  const std::uint32_t entryBytes = dib::TableEntryBytes(header->size);
  const std::size_t afterTable = tableAt + static_cast<std::size_t>(entries) * entryBytes;
  // Taking the later of the two means an offset that points into the header or the table cannot
  // make those bytes be read as pixels.
  const std::size_t start = std::max<std::size_t>(offBits, afterTable);
  if (start > b.size()) Fail("the pixel data lie past the end of the file");

  // A positive height means the rows are stored bottom first.
  Rows out{Surface(static_cast<int>(width), static_cast<int>(rows)), height > 0};
  const bytes::ByteReader whole(b);
  std::vector<std::uint8_t> opacity;
  if (bits <= 8) {
    const std::array<Colour, 256> table = ReadTable(b, tableAt, entries, entryBytes);
    if (rle) {
      DecodeRunLengths(whole, start, compression == dib::kRle8, table, out);
    } else {
      DecodeIndexed(whole, start, RowBytes(width * bits), bits, table, out);
    }
  } else {
    const std::int64_t rowBytes = RowBytes(width * bits);
    // Direct pixels are checked for length once, before decoding, in addition to the per-row
    // checks.
    if (!dib::Fits(static_cast<std::int64_t>(start), rows, rowBytes,
                   static_cast<std::int64_t>(b.size())))
      Fail("the file is cut short: its pixel data end early");
    std::array<dib::BitField, 4> channels{};
    if (fields) {
      const auto masks = dib::ReadMasks(info, *header);
      if (!masks) Fail("the bit-field masks are cut short");
      for (std::size_t i = 0; i < 4; ++i) {
        channels[i] = dib::BitField::From((*masks)[i]);
        // Each mask must be a single run of set bits for BitField's scaling to apply.
        if (!channels[i].Contiguous()) Fail("a bit-field mask is not contiguous");
      }
    }
    opacity = DecodeDirect(whole, start, rowBytes, bits, fields ? &channels : nullptr, out);
  }
  const int w = out.surface.Width(), h = out.surface.Height();
  return Picture::FromBitmap(std::move(out.surface), w, h, std::move(opacity));
}

std::vector<std::uint8_t> BmpFileBytes(const Surface& surface) {
  // 96 dots per inch, whatever screen there is or is not.
  constexpr std::int32_t kDotsPerMetre = 3780;
  const int w = surface.Width(), h = surface.Height();
  const auto rowBytes = static_cast<std::size_t>(RowBytes(std::int64_t{w} * 24));
  const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(h);
  const std::size_t offBits = kFileHeader + dib::kInfoHeader;
  std::vector<std::uint8_t> out;
  out.reserve(offBits + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  bytes::PutU32(out, static_cast<std::uint32_t>(offBits + pixelBytes));
  bytes::PutU32(out, 0);  // two reserved words
  bytes::PutU32(out, static_cast<std::uint32_t>(offBits));
  BitmapInfoHeader info;
  info.biWidth = w;
  info.biHeight = h;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<std::uint32_t>(pixelBytes);
  info.biXPelsPerMeter = kDotsPerMetre;
  info.biYPelsPerMeter = kDotsPerMetre;
  const std::vector<std::uint8_t> header = dib::InfoHeaderBytes(info);
  out.insert(out.end(), header.begin(), header.end());
  // Rows are written bottom first, matching the positive height in the header.
  for (int y = h - 1; y >= 0; --y) {
    for (const Colour c : surface.Row(y)) {
      out.push_back(BlueOf(c));
      out.push_back(GreenOf(c));
      out.push_back(RedOf(c));
    }
    // Each row holds w pixels of 3 bytes and is padded with zeros up to rowBytes.
    out.resize(out.size() + rowBytes - static_cast<std::size_t>(w) * 3, 0);
  }
  return out;
}
