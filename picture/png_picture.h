#pragma once

// PNG pictures decoded with libpng straight into the picture's own storage: one copy of the
// pixels, no image of a toolkit's beside it. Qt-free, and fuzzed.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/picture.h"

// Whether `bytes` start with the PNG signature.
bool LooksLikePng(std::span<const std::uint8_t> bytes);

// A PNG whose compressed data do not match its rows: they inflate to far more than the rows
// hold, or are far too short to fill them.
class PngDataMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a whole PNG file into a bitmap picture with its alpha: any colour type and depth, a
// palette's or tRNS transparency, interlaced or not; 16-bit samples are rounded to 8 bits. The
// pixel limit is the caller's to check first (DeclaredPixelSize). Throws std::runtime_error
// with libpng's reason ("libpng error: Read Error") when the file cannot be decoded,
// PngDataMismatch for data that goes on far past the last row or cannot fill the rows.
Picture DecodePngPicture(std::span<const std::uint8_t> bytes);
