#pragma once

// The conversion of one picture into an icon-sized image and its output files. The settings and
// save pages and the command line all go through here, so the wizard and the CLI write the same
// bytes. Unlike the wizard pages, which carry on past a failed step, every function here reports
// failure by throwing, so a caller can say what went wrong.

#include <stdexcept>
#include <string>
#include <vector>

#include "picture/pictures.h"
#include "platform/colour.h"
#include "platform/picture.h"
#include "platform/rgba.h"
#include "platform/surface.h"

class cFileIcon;
class cPalette;

// Pixels of exactly this colour are the transparent ones of an icon, by either icon method.
inline constexpr Colour kMaskColour = RGB(150, 150, 150);

// Whole picture stretched into the square, or an icon-sized piece cut out at natural size.
enum class RenderMode { Scale, Crop };

struct RenderRequest {
  int width = 32;  // 0 counts as 32
  int height = 32;
  RenderMode mode = RenderMode::Scale;
  int cropLeft = 0;  // top-left of the piece in crop mode, in source pixels
  int cropTop = 0;
};

// A failure of the conversion itself (a bad request, an output that could not be written).
// SystemError() is the system's error code (errno) where a system call failed, else 0.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& what, int systemError = 0)
      : std::runtime_error(what), systemError_(systemError) {}
  int SystemError() const { return systemError_; }

 private:
  int systemError_;
};

// What the loader needs to know to decode no more than the render uses: in scale mode the
// target size (a large JPEG is then decoded at a reduced scale); crop mode needs every pixel.
PictureLoadHint LoadHintFor(const RenderRequest& request);

// Renders `picture` into a new width x height surface: cleared to black, then either the whole
// picture stretched over it from its natural pixel size, or the piece at (cropLeft, cropTop) at
// natural size. Whatever the picture does not cover (transparent pixels, a crop past the edge)
// stays black.
Surface RenderPicture(const Picture& picture, const RenderRequest& request);

// Loads the picture file with the hint for `request` and renders it. Load failures propagate
// (they name the file).
Surface RenderPictureFile(const std::string& path, const RenderRequest& request);

// Writes the surface as a 24-bit BMP file, unreduced.
void WriteBmp(const Surface& image, const std::string& path);

// Writes the surface as an ICO file of one image of its size with `colourCount` colours (2, 16,
// 256, or 24 for true colour): the palette's leading entries become the colour table, every
// pixel is reduced to the nearest of them, and the pixels of kMaskColour are transparent.
// The icon class's errors pass as it raised them; the caller knows which file it asked for.
void WriteIconFirstMethod(const Surface& image, int colourCount, const cPalette& palette,
                          const std::string& path);
// The same with the standard 256-colour halftone palette.
void WriteIconFirstMethod(const Surface& image, int colourCount, const std::string& path);

// The standard 256-colour halftone palette, made once: the one the overload above uses, for a
// caller that keeps its own reference to it.
const cPalette& HalftonePalette();

// Writes the surface as an ICO file made by the image list: sixteen standard colours, the
// pixels of kMaskColour transparent.
void WriteIconImageListMethod(const Surface& image, const std::string& path);

// An icon image's colours with its transparency as straight alpha: a 32-bit or PNG image's own
// alpha (`opacity`, as cFileIcon::ImageOpacity gives it), or else the mask's (opaque where it is
// black). Fully transparent pixels are transparent black.
RgbaBitmap ColourWithAlpha(const Surface& colour, const Surface& mask,
                           const std::vector<std::uint8_t>& opacity);
