#pragma once

// Colour tables for 1-, 4- and 8-bit icon images and the reduction of a picture to one of them.
// Qt-free, like cPalette.

#include <cstdint>
#include <span>
#include <vector>

#include "palette/cPalette.h"
#include "platform/colour.h"
#include "platform/rgba.h"

enum class DitherMode { None, FloydSteinberg };

// The first 2^bits entries of a palette (black where it has fewer), as a colour table.
std::vector<Colour> LeadingColours(const cPalette& palette, int bits);
// The halftone palette's leading entries: the wizard's tables.
std::vector<Colour> HalftoneTable(int bits);
// Black and white for 1 bit, the standard sixteen colours for 4, the halftone palette for 8.
std::vector<Colour> StandardTable(int bits);
// 2^bits colours chosen from the pixels that are not transparent (alpha at or above the
// threshold) by median cut: black first, then the means of the boxes the picture's colours are
// cut into, each cut across the widest channel of the box with the most pixels times spread.
// A picture of few colours keeps them exactly. Unused entries are black.
std::vector<Colour> AdaptiveTable(const RgbaBitmap& image, int bits, int alphaThreshold);

// One table index a pixel, rows top first: the nearest entry (least squared distance) to each
// pixel, with Floyd-Steinberg error diffusion among the visible pixels when asked. Pixels whose
// alpha is below the threshold get the black entry (or the darkest), as an icon's masked pixels
// must be black.
std::vector<std::uint8_t> MapToTable(const RgbaBitmap& image, std::span<const Colour> table,
                                     DitherMode dither, int alphaThreshold);
