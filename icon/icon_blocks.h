#pragma once

// Image blocks: the one writer of a bitmap block's colour rows and AND mask, which cFileIcon's
// blank images and bitmap import use too; and, for icons of several sizes with real alpha, 32-bit
// bitmaps whose AND mask comes from the alpha channel, indexed bitmaps from a colour table and
// one index a pixel, and PNG-compressed images. cFileIcon::AddImageBlock puts them into an icon.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "icon/ico_records.h"
#include "icon/png_encode.h"
#include "platform/colour.h"
#include "platform/rgba.h"

// Alpha below this is transparent in the AND mask that readers without alpha use.
inline constexpr int kDefaultAlphaThreshold = 128;
// The directory's colour-count byte for an image of `bits` bits a pixel: 2 or 16 below 8 bits
// (4 for 2 bits), else 0.
inline std::uint8_t ColourCountByte(int bits) {
  return static_cast<std::uint8_t>(bits < 8 ? 1 << bits : 0);
}

// Whether a pixel of this alpha is transparent in the AND mask.
inline bool MaskedOut(std::uint8_t alpha, int alphaThreshold) { return alpha < alphaThreshold; }

// A blank bitmap block of a width x height image of `bits` bits a pixel: the 40-byte header
// (its height doubled for the mask), a colour table of 2^bits entries up to 8 bits, and colour
// bits and mask all zero (every pixel index 0 or black, and opaque).
std::vector<std::uint8_t> BlankBitmapBlock(std::int64_t width, std::int64_t height, int bits);

// The colour rows and the AND mask of a bitmap block, addressed by picture row from the top; the
// block stores the bottom row first.
class BlockRows {
 public:
  BlockRows(std::span<std::uint8_t> block, std::int64_t width, std::int64_t height, int bits,
            std::int64_t bitsOffset, std::int64_t maskOffset);
  // The rows of a block as its own header lays them out, the mask after all its colour rows.
  static BlockRows Of(std::span<std::uint8_t> block);

  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }
  int Bits() const { return bits_; }
  // Whether every colour row, or every mask row, lies within the block.
  bool ColourFits() const;
  bool MaskFits() const;

  // Colour row `y`, of RowBytes(width x bits) bytes; ColourFits() must hold.
  std::uint8_t* ColourRow(std::int64_t y) const;
  // Puts a colour-table index at column `x` of a colour row of 1, 4 or 8 bits a pixel, leftmost
  // pixel in the top bits; the row holds zeros there before.
  void PutIndex(std::uint8_t* row, std::int64_t x, std::uint32_t index) const;
  // The whole mask, written afresh: 1 (transparent) where `clear(x, y)`, leftmost pixel in the
  // top bit. Nothing is written when the mask does not lie within the block.
  template <typename Clear>
  void WriteMask(Clear&& clear) const {
    if (!MaskFits()) return;
    for (std::int64_t y = 0; y < height_; ++y) {
      std::uint8_t* row = MaskRow(y);
      std::fill(row, row + maskStride_, std::uint8_t{0});
      for (std::int64_t x = 0; x < width_; ++x)
        if (clear(x, y)) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    }
  }

 private:
  std::uint8_t* MaskRow(std::int64_t y) const;

  std::span<std::uint8_t> block_;
  std::int64_t width_, height_;
  int bits_;
  std::int64_t bitsOffset_, maskOffset_;
  std::int64_t stride_, maskStride_;
};

// A 32-bit bitmap block (blue, green, red and alpha) or a 24-bit one (blue, green, red), bottom
// row first, followed by the AND mask (1 where the alpha is below the threshold). Fully
// transparent pixels, and at 24 bits every masked one, are stored as black: readers draw the
// colour of a masked pixel inverted over the background.
std::vector<std::uint8_t> TrueColourBlock(const RgbaBitmap& image,
                                          int alphaThreshold = kDefaultAlphaThreshold,
                                          int bits = 32);

// A 1-, 4- or 8-bit bitmap block: `table` (at most 2^bits colours; the rest of the table is
// black) and one table index a pixel, rows top first as in `image`; the AND mask is taken from
// the image's alpha. The caller points transparent pixels at a black entry, as readers draw the
// colour of a masked pixel inverted over the background.
std::vector<std::uint8_t> IndexedBlock(const RgbaBitmap& image, int bits,
                                       std::span<const Colour> table,
                                       std::span<const std::uint8_t> indices,
                                       int alphaThreshold = kDefaultAlphaThreshold);

// A PNG block of the image: 8-bit RGBA, as many readers of icons take only that, made by the one
// PNG writer (png_encode.h). Throws std::runtime_error if libpng fails.
std::vector<std::uint8_t> PngBlock(const RgbaBitmap& image);
