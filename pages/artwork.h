#pragma once

#include <QIcon>
#include <QImage>

// The wizard's own artwork, drawn at start-up: no image files to ship or lose.
namespace Artwork {

// The decorative side picture of every page: 160 x 120 true colour, a photo turning into icons.
const QImage& SidePicture();

// The program's icon drawn at `size` x `size` pixels, with transparent corners. The window icon
// and the icon files installed for the desktop's menus both come from here.
QImage IconImage(int size);

// The sizes the icon is drawn at for the window and installed at for the desktop.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program's window icon, at every size of kIconSizes.
const QIcon& WindowIcon();

}  // namespace Artwork
