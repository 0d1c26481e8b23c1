#pragma once

// A web site's icons from one picture: the files browsers and platforms ask for, the manifest
// that names them and the HTML that points at them.

#include <cstdint>
#include <string>
#include <vector>

#include "convert/multisize.h"
#include "platform/colour.h"

struct FaviconOptions {
  // Behind the pictures that must be opaque (the home-screen icons); 0x00BBGGRR.
  Colour background = RGB(255, 255, 255);
  Placement placement = Placement::Fit;
  std::string name;  // the site's name for the manifest; left out when empty
};

struct FaviconFile {
  std::string name;  // within the site's folder
  std::vector<std::uint8_t> bytes;
};

struct FaviconSet {
  std::vector<FaviconFile> files;
  std::string links;  // the HTML <link> lines, one a line
};

// The side of the square the maskable icon's picture fits in: the largest square inside the
// safe zone, the centred circle of 80 % of the icon's diameter, which every platform's mask
// leaves showing.
int MaskableContentSide(int iconSide);

// favicon.ico (16, 32, 48), icon.svg (a copy, when the picture is an SVG drawing),
// apple-touch-icon.png (180, opaque on the background), icon-192.png and icon-512.png (with the
// picture's transparency), icon-maskable-512.png (the picture in the safe zone, padded with the
// background) and site.webmanifest. PNGs are 8-bit RGBA, or RGB where every pixel is opaque.
// Load failures name the picture.
FaviconSet BuildFaviconSet(const std::string& picture, const FaviconOptions& options);
