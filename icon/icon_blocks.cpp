// Image blocks of 32-bit, indexed and PNG images, made from an RGBA picture.
#include "icon/icon_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "icon/cFileIcon.h"
#include "icon/dib.h"
#include "platform/checked.h"
#include "platform/error.h"

// The header records twice the picture height because the colour rows and the AND mask are
// stacked. The block is zero-filled up to the end of the mask, which is height rows of
// RowBytes(width) bytes after dib::MaskOffset. All zeros means index 0 or black, and fully opaque.
std::vector<std::uint8_t> BlankBitmapBlock(std::int64_t width, std::int64_t height, int bits) {
  BitmapInfoHeader header;
  header.biWidth = static_cast<std::int32_t>(width);
  header.biHeight = static_cast<std::int32_t>(2 * height);
  header.biBitCount = static_cast<std::uint16_t>(bits);
  std::vector<std::uint8_t> block = dib::InfoHeaderBytes(header);
  block.resize(static_cast<std::size_t>(dib::MaskOffset(header, height) + height * RowBytes(width)),
               0);
  return block;
}

// The colour stride is RowBytes of the row's bit count, width times bits, saturated so that a huge
// width from a read header cannot wrap the product. The mask stride follows the same rule at one
// bit a pixel.
BlockRows::BlockRows(std::span<std::uint8_t> block, std::int64_t width, std::int64_t height,
                     int bits, std::int64_t bitsOffset, std::int64_t maskOffset)
    : block_(block),
      width_(width),
      height_(height),
      bits_(bits),
      bitsOffset_(bitsOffset),
      maskOffset_(maskOffset),
      stride_(RowBytes((CheckedInt(width) * bits).Saturated())),
      maskStride_(RowBytes(width)) {}

// Halves biHeight to get the picture height, since the stored height counts colour rows and mask
// together. Offsets come from the header itself, so for a block not made here, ColourFits must
// hold before rows are touched.
BlockRows BlockRows::Of(std::span<std::uint8_t> block) {
  const BitmapInfoHeader header = dib::ReadInfoHeader(block);
  const std::int64_t height = header.biHeight / 2;
  return BlockRows(block, header.biWidth, height, header.biBitCount, BitsOffset(header),
                   dib::MaskOffset(header, height));
}

// True when all height_ colour rows of stride_ bytes from bitsOffset_ fall inside the block.
bool BlockRows::ColourFits() const {
  return dib::Fits(bitsOffset_, height_, stride_, static_cast<std::int64_t>(block_.size()));
}

bool BlockRows::MaskFits() const {
  return dib::Fits(maskOffset_, height_, maskStride_, static_cast<std::int64_t>(block_.size()));
}

// Rows are stored bottom first, so picture row y is stored row height_-1-y; with height 16, row 0
// starts at bitsOffset_ + 15 * stride_.
std::uint8_t* BlockRows::ColourRow(std::int64_t y) const {
  return block_.data() + bitsOffset_ + (height_ - 1 - y) * stride_;
}

std::uint8_t* BlockRows::MaskRow(std::int64_t y) const {
  return block_.data() + maskOffset_ + (height_ - 1 - y) * maskStride_;
}

// Index bits are ORed in, which is why the row must hold zeros there first. Pixel x starts at bit
// x*bits; at 4 bits, x = 3 gives bit 12, byte 1, shift 8-4-4 = 0, the low nibble.
void BlockRows::PutIndex(std::uint8_t* row, std::int64_t x, std::uint32_t index) const {
  const std::int64_t bit = x * bits_;
  const int shift = 8 - bits_ - static_cast<int>(bit % 8);
  row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (index << shift));
}

namespace {

// The AND mask from the image's alpha.
void WriteAlphaMask(const BlockRows& rows, const RgbaBitmap& image, int alphaThreshold) {
  // A mask bit is set where byte 3 of the RGBA pixel, its alpha, is below alphaThreshold.
  rows.WriteMask([&](std::int64_t x, std::int64_t y) {
    return MaskedOut(image.At(static_cast<int>(x), static_cast<int>(y))[3], alphaThreshold);
  });
}

void CheckImage(const RgbaBitmap& image) {
  // Rejects empty or oversized images and a pixel buffer that is not exactly width*height*4 bytes,
  // since the writers below read every pixel through At.
  if (image.width < 1 || image.height < 1 || image.width > kMaxIconImageSide ||
      image.height > kMaxIconImageSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::invalid_argument("an icon image measures 1 to 256 pixels a side");
  }
}

}  // namespace

std::vector<std::uint8_t> TrueColourBlock(const RgbaBitmap& image, int alphaThreshold, int bits) {
  CheckImage(image);
  if (bits != 24 && bits != 32)
    throw std::invalid_argument("a true-colour image has 24 or 32 bits");
  std::vector<std::uint8_t> block = BlankBitmapBlock(image.width, image.height, bits);
  const BlockRows rows = BlockRows::Of(block);
  // Bytes per stored pixel, 3 at 24 bits and 4 at 32; padding at each row's end stays zero.
  const int step = bits / 8;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* out = rows.ColourRow(y);
    for (int x = 0; x < image.width; ++x, out += step) {
      const std::uint8_t* p = image.At(x, y);
      // Skipped pixels keep the blank block's zeros. At 32 bits a pixel with alpha above 0 but
      // below the threshold keeps its colour and alpha; only its mask bit is set.
      if (p[3] == 0 || (bits == 24 && MaskedOut(p[3], alphaThreshold))) continue;  // black
      // RGBA in, BGR(A) out: red and blue swap places.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      if (bits == 32) out[3] = p[3];
    }
  }
  WriteAlphaMask(rows, image, alphaThreshold);
  return block;
}

std::vector<std::uint8_t> IndexedBlock(const RgbaBitmap& image, int bits,
                                       std::span<const Colour> table,
                                       std::span<const std::uint8_t> indices, int alphaThreshold) {
  CheckImage(image);
  if (bits != 1 && bits != 4 && bits != 8)
    throw std::invalid_argument("an indexed image has 1, 4 or 8 bits a pixel");
  // A 4-bit image has 16 entries; the table may be shorter but not longer, and entries it leaves
  // unwritten stay zero.
  const std::int64_t entries = std::int64_t{1} << bits;
  if (static_cast<std::int64_t>(table.size()) > entries ||
      indices.size() != static_cast<std::size_t>(image.width) * image.height)
    throw std::invalid_argument("the colour table or the indices do not fit the image");
  std::vector<std::uint8_t> block = BlankBitmapBlock(image.width, image.height, bits);
  for (std::size_t k = 0; k < table.size(); ++k) {
    // The colour table follows the info header directly, four bytes an entry, the fourth left
    // zero.
    std::uint8_t* entry = block.data() + dib::kInfoHeader + 4 * k;
    entry[0] = BlueOf(table[k]);
    entry[1] = GreenOf(table[k]);
    entry[2] = RedOf(table[k]);
  }
  const BlockRows rows = BlockRows::Of(block);
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = rows.ColourRow(y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t index = indices[static_cast<std::size_t>(y) * image.width + x];
      // Checked per pixel because the indices come from the caller; at 8 bits any uint8_t index
      // fits the 256 entries.
      if (index >= entries) throw std::invalid_argument("a colour index lies outside the table");
      rows.PutIndex(row, x, index);
    }
  }
  WriteAlphaMask(rows, image, alphaThreshold);
  return block;
}

// --- PNG ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> PngBlock(const RgbaBitmap& image) {
  CheckImage(image);
  return EncodePng(image, PngChannels::Rgba);
}

// --- into the icon ----------------------------------------------------------------------------

void cFileIcon::AddImageBlock(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                              std::vector<std::uint8_t> block) {
  // Sides must lie in 1..256 as the directory's size bytes allow, bit counts in 1..32, and the
  // block's size within INT32_MAX.
  if (width < 1 || height < 1 || width > kMaxIconImageSide || height > kMaxIconImageSide ||
      bitCount < 1 || bitCount > 32 || block.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  }
  header_.idType = ico::kIconType;
  // SideByte gives the stored directory byte, so the duplicate check below compares what the
  // directory will hold.
  const std::uint8_t w = ico::SideByte(width);
  const std::uint8_t h = ico::SideByte(height);
  // RepairIconFile catches the ClassError thrown here to drop a second image of the same stored
  // size and bit count.
  for (const IconDirEntry& e : directory_) {
    if (e.bWidth == w && e.bHeight == h && e.wBitCount == bitCount)
      throw ClassError(kErrorBase + 1049, ErrorSource("cFileIcon"), "Icon already exists.");
  }
  IconDirEntry entry;
  entry.bWidth = w;
  entry.bHeight = h;
  entry.bColorCount = ColourCountByte(bitCount);
  entry.wPlanes = 1;
  entry.wBitCount = static_cast<std::uint16_t>(bitCount);
  AppendImage(entry, std::move(block));
}
