#pragma once

// JPEG pictures decoded with libjpeg-turbo straight into the picture's own storage, turned upright
// as their orientation tag says. Qt-free, and fuzzed.

#include <cstdint>
#include <span>

#include "platform/picture.h"

// The orientation tag (1 to 8) of a JPEG's Exif block; 1 (as stored) when there is none or it
// cannot be read.
int JpegOrientation(std::span<const std::uint8_t> bytes);

// Decodes a whole JPEG file at eighths/8 of its size (1, 2, 4 or 8; a side rounded up: the
// decoder reduces while it decodes, by the eighths that leave at least that size, and what it
// gives beyond is averaged down), turned upright, as a bitmap picture whose natural size is the upright full size.
// Grey, colour and CMYK pictures are read; inverted CMYK as Adobe's writers store it. The pixel
// limit and the structure checks (DeclaredPixelSize, CheckJpeg) are the caller's to run first.
// Throws std::runtime_error with libjpeg's reason when the file cannot be decoded.
Picture DecodeJpegPicture(std::span<const std::uint8_t> bytes, int eighths = 8);

// The size a JPEG's frame header gives, upright (its sides swapped when the orientation tag turns
// it a quarter). Throws std::runtime_error with libjpeg's reason when it cannot be read.
struct JpegSize {
  int width = 0;
  int height = 0;
};
JpegSize UprightJpegSize(std::span<const std::uint8_t> bytes);
