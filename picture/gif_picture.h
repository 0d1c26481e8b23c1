#pragma once

// The first picture of a GIF decoded with giflib row by row into the picture's own storage: one
// copy of the pixels, where a toolkit's reader holds its own image and hands over a second.
// Qt-free, and fuzzed.

#include <cstdint>
#include <span>

#include "platform/picture.h"

// Whether `bytes` start with a GIF signature.
bool LooksLikeGif(std::span<const std::uint8_t> bytes);

// Decodes the first picture of a whole GIF file as it is shown on its logical screen: the screen's
// size (the picture's own extent where the screen says 0), the picture clipped to it, the area
// around the picture black, and transparent where the file names a transparent colour, as are
// that colour's pixels. Interlaced pictures are put back in order. The pixel limit and the
// structure checks (DeclaredPixelSize, CheckGif) are the caller's to run first. Throws
// std::runtime_error with giflib's reason when the file cannot be decoded.
Picture DecodeGifPicture(std::span<const std::uint8_t> bytes);
