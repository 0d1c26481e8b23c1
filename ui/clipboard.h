#pragma once

#include "platform/picture.h"

// The system clipboard, as far as the wizard needs it.
namespace Clipboard {

// Whether the clipboard offers a picture. Only the list of formats on offer is asked for, never
// the picture itself, so this is cheap enough for every repaint even when the owner of a large
// picture is slow to hand it over.
bool HoldsPicture();

// The clipboard's picture as a bitmap picture, fetched now; a picture of kind None when the
// clipboard holds none or it cannot be decoded.
Picture GetPicture();

}  // namespace Clipboard
