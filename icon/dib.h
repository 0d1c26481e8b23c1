#pragma once

// The layout of a device-independent bitmap (DIB): the header in its several sizes, the colour
// table, bit-field masks, row stride and where the pixel bits start. The icon library's image
// blocks, the palette's icon tables and the BMP loader all read bitmaps by these rules.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The 40-byte bitmap header at the start of every bitmap image block.
struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Bytes in a row of `bits` bits, padded to a multiple of 4 bytes.
std::int64_t RowBytes(std::int64_t bits);
// Colour-table entries that follow a bitmap header: the colours-used field, or else the full
// table of an indexed bit count (2, 4, 16 or 256 entries for 1, 2, 4 and 8 bits), or none.
std::int64_t ColourTableCount(const BitmapInfoHeader& header);
// Offset of the colour bits in an image block: after the header the block declares (a header
// shorter than 40 bytes is taken as 40), any bit-field masks that follow a 40-byte header, and
// 4 x ColourTableCount. For the blocks cFileIcon writes that is 40 + 4 x ColourTableCount.
std::int64_t BitsOffset(const BitmapInfoHeader& header);

namespace dib {

// The header sizes in use: the old core header, the info header, the info header with its
// three or four bit-field masks, and the two later versions.
enum HeaderSize : std::uint32_t {
  kCoreHeader = 12,
  kInfoHeader = 40,
  kInfoHeaderRgbMasks = 52,
  kInfoHeaderRgbaMasks = 56,
  kV4Header = 108,
  kV5Header = 124,
};
bool IsKnownHeaderSize(std::uint32_t size);

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,
};

// Whether rows * stride bytes starting at offset lie within size bytes, without overflow.
inline bool Fits(std::int64_t offset, std::int64_t rows, std::int64_t stride, std::int64_t size) {
  if (offset < 0 || rows < 0 || stride < 0 || offset > size) return false;
  if (rows == 0 || stride == 0) return true;
  return rows <= (size - offset) / stride;
}

// Where the colour table of a block starts: after its header (taken as 40 bytes when it claims
// fewer) and any bit-field masks that follow a 40-byte header.
std::int64_t TableOffset(const BitmapInfoHeader& header);
// Where an icon block's mask starts: after `colourRows` rows of colour bits (planes 0 count as 1).
// A hostile header can put it beyond the 64-bit range: it is then the largest 64-bit value, which
// Fits refuses.
std::int64_t MaskOffset(const BitmapInfoHeader& header, std::int64_t colourRows);
// The colour-table entries that GetPalette and SetPalette copy for a directory bit count b:
// 2^b up to 8 bits (one entry for b = 0), none above.
std::int64_t PaletteCopyEntries(std::uint32_t directoryBitCount);

// Colour-table entries for a bit count and colours-used value (see ColourTableCount).
std::int64_t TableEntries(std::uint32_t bitCount, std::uint32_t coloursUsed);
// Bytes of one colour-table entry: 3 (blue, green, red) after a core header, else 4.
std::uint32_t TableEntryBytes(std::uint32_t headerSize);
// Bytes of bit-field masks stored after a 40-byte header; longer headers hold their masks.
std::uint32_t MaskBytesAfterHeader(std::uint32_t headerSize, std::uint32_t compression);

// The 40-byte header record at the start of `block`. Bytes the block lacks read as 0, so a short
// or foreign block gives a header of zeros rather than a read past its end.
BitmapInfoHeader ReadInfoHeader(std::span<const std::uint8_t> block);
std::vector<std::uint8_t> InfoHeaderBytes(const BitmapInfoHeader& header);

// The fields every bitmap header carries, whatever its size, with the core header's 16-bit
// fields widened. Fields past the declared size are 0.
struct Header {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative when the rows are stored top row first
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
};
// The header at the start of `b`: none when `b` holds less than the size the header declares,
// or the size is below 16 bytes and not the core header's 12.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> b);

// The red, green, blue and alpha masks of a bit-field bitmap whose header starts `b`: at the end
// of the larger headers, or after a 40-byte one (three, or four with kAlphaBitFields); alpha is 0
// where none is stored. None when `b` ends before the masks do.
std::optional<std::array<std::uint32_t, 4>> ReadMasks(std::span<const std::uint8_t> b,
                                                      const Header& header);

// One channel of a bit-field pixel: where it sits and how many values it has.
struct BitField {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the largest value, or 0 when the channel is absent

  static BitField From(std::uint32_t mask);
  // Whether the mask's bits are one run, as the format requires.
  bool Contiguous() const { return (max & (max + 1)) == 0; }
  // The channel scaled to 0..255; the full value stands for 255, as the readers of these files
  // take it: 5 bits of 31 give 255, not 248.
  std::uint8_t Scale(std::uint32_t pixel) const;
};

// Where the parts of an icon image block lie, read from its own header. Real files carry
// headers longer than 40 bytes and bit-field masks, so the colour table starts after the header
// the block declares.
struct IconLayout {
  BitmapInfoHeader header;
  std::int64_t width = 0;   // of the stored bitmap
  std::int64_t height = 0;  // the picture height: half the header's
  int bits = 0;
  std::int64_t tableOffset = 0;
  std::int64_t tableCount = 0;
  std::int64_t bitsOffset = 0;
  std::int64_t stride = 0;
  std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue for 16- and 32-bit pixels
};
// The layout of a block that can be decoded: uncompressed 1, 2, 4, 8 or 24 bits, or 16 and 32
// bits plain or with bit fields, its header and colour table within the block. None otherwise.
std::optional<IconLayout> ReadIconLayout(std::span<const std::uint8_t> block);

}  // namespace dib
