#pragma once

// Image blocks for icons of several sizes with real alpha: 32-bit bitmaps whose AND mask comes
// from the alpha channel, indexed bitmaps from a colour table and one index a pixel, and
// PNG-compressed images. cFileIcon::AddImageBlock puts them into an icon.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/colour.h"
#include "platform/rgba.h"

// Alpha below this is transparent in the AND mask that readers without alpha use.
inline constexpr int kDefaultAlphaThreshold = 128;
// The largest image side an icon directory can describe (stored as 0).
inline constexpr int kMaxIconImageSide = 256;

// The directory's width or height byte for a side of 1 to 256: 256 is stored as 0.
std::uint8_t DirectorySide(int side);

// The directory's colour-count byte for an image of `bits` bits a pixel: 2 or 16 below 8 bits
// (4 for 2 bits), else 0.
inline std::uint8_t ColourCountByte(int bits) {
  return static_cast<std::uint8_t>(bits < 8 ? 1 << bits : 0);
}

// Whether a pixel of this alpha is transparent in the AND mask.
inline bool MaskedOut(std::uint8_t alpha, int alphaThreshold) { return alpha < alphaThreshold; }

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

// A PNG block of the image: 8-bit RGBA, deflated hard, each row's filter chosen for it. Throws std::runtime_error if libpng fails.
std::vector<std::uint8_t> PngBlock(const RgbaBitmap& image);
