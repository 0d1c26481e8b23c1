#pragma once

// Conversions between Qt images and our pictures, for the clipboard and the widgets.

class QImage;
class Picture;
class Surface;

// An image with an alpha channel keeps it as the picture's alpha.
Picture PictureFromImage(const QImage& image);
QImage ImageFromSurface(const Surface& surface);
