#pragma once

// JPEG 2000 images (a JP2 file or a bare codestream) inside icon files, decoded with OpenJPEG.
// Internal to the icon library.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/rgba.h"

namespace icon_detail {

// Whether the bytes begin as a JP2 file or a JPEG 2000 codestream.
bool IsJpeg2000(std::span<const std::uint8_t> data);

struct Jpeg2000Header {
  int width = 0;
  int height = 0;
};
// The image size the header declares, read without decoding the image; false when unreadable.
bool ReadJpeg2000Header(std::span<const std::uint8_t> data, Jpeg2000Header& header);

// The whole image as 8-bit straight RGBA (grey, grey and alpha, RGB or RGBA components, any
// precision up to 16 bits). A declared side over `maxSide` is refused before decoding. Throws
// std::runtime_error with one line saying why the data cannot be read.
RgbaBitmap DecodeJpeg2000(std::span<const std::uint8_t> data, int maxSide);

}  // namespace icon_detail
