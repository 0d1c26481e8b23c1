#pragma once

// Icon images as Qt images, for the thumbnailer.

#include <cstdint>

#include "platform/rgba.h"

class QImage;
class cFileIcon;

// Image `nIndex` of an icon at its own size, its transparency as alpha (ColourWithAlpha). Null
// when the image's block cannot be decoded; an index outside the icon raises the icon's error.
QImage IconImageWithAlpha(const cFileIcon& icon, std::int32_t nIndex);

// An image of straight RGBA bytes as a QImage of its own (a deep copy); fully transparent pixels
// are transparent black.
QImage ImageFromRgba(const RgbaBitmap& image);
