#pragma once

#include <QIcon>
#include <QImage>

// The wizard's own artwork, drawn at start-up: no image files to ship or lose.
namespace Artwork {

// The decorative side picture of every page: 160 x 120 true colour, a photo turning into icons.
const QImage& SidePicture();

// The program's window icon, at 16, 24, 32, 48, 64 and 128 pixels.
const QIcon& WindowIcon();

}  // namespace Artwork
