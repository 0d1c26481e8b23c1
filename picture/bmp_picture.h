#pragma once

// BMP pictures decoded by our own reader, every offset through the bounded byte reader, straight
// into the picture's own storage. Qt-free, and fuzzed.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/picture.h"

// Decodes a whole BMP file (with its 14-byte file header): 1, 4 and 8 bits through a colour
// table, plain or run-length compressed (8 and 4 bits), 16, 24 and 32 bits plain or with bit
// fields, whose alpha field (when there is one and it is used) becomes the picture's alpha.
// Rows are bottom row first unless the height is negative. Pixels a run-length bitmap skips
// take the first colour of its table. The pixel limit and the structure checks
// (DeclaredPixelSize, CheckBmp) are the caller's to run first. Throws std::runtime_error saying
// what is wrong.
Picture DecodeBmpPicture(std::span<const std::uint8_t> bytes);

// A surface as a 24-bit BMP file at 96 dots per inch, rows bottom first, as the toolkits write
// one: the same file on every machine.
std::vector<std::uint8_t> BmpFileBytes(const Surface& surface);
