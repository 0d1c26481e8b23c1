#pragma once

// Resampling a bitmap into part of a surface: the pixel arithmetic behind PaintPicture. Qt-free.

#include <cstdint>
#include <span>

#include "platform/surface.h"

// Draws the source rectangle (x2, y2, width2, height2) of `bitmap`, in natural pixels (the
// bitmap may hold fewer or more pixels than naturalWidth x naturalHeight), into the rectangle
// (x1, y1, width1, height1) of `target`, combined by `rop`. Shrinking averages the source pixels
// each target pixel covers; enlarging repeats every source pixel as a block; `alpha` (one byte a
// pixel, or empty for opaque) weighs each source pixel. A negative target size mirrors.
void PaintBitmap(Surface& target, const Surface& bitmap, std::span<const std::uint8_t> alpha,
                 int naturalWidth, int naturalHeight, int x1, int y1, int width1, int height1,
                 double x2, double y2, double width2, double height2, std::uint32_t rop);
