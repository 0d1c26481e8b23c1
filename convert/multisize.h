#pragma once

// Icons of several sizes and depths from one picture, each image drawn from the source at its
// own size, keeping the picture's transparency: a PNG's alpha, a GIF's transparent colour,
// whatever a metafile or SVG drawing leaves uncovered. The wizard's one-image icons are made in
// convert.h; nothing here changes them.

#include <cstdint>
#include <map>
#include <span>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/icon_blocks.h"
#include "palette/quantize.h"
#include "picture/pictures.h"
#include "platform/picture.h"
#include "platform/rgba.h"

// Which images are stored PNG-compressed: all, the 256-pixel ones, or none.
enum class PngPolicy { All, Large, None };
// How a picture that is not square meets the square: kept in proportion and padded with
// transparency, or stretched.
enum class Placement { Fit, Stretch };
class cPalette;

enum class PaletteChoice { Halftone, Standard, Adaptive, File };

struct MultiSizeOptions {
  std::vector<int> sizes{16, 32, 48};  // 1 to 256, each a square image
  std::vector<int> bitCounts{32};      // each size at each of these: 1, 4, 8, 24 or 32
  int alphaThreshold = kDefaultAlphaThreshold;
  PngPolicy png = PngPolicy::Large;
  Placement placement = Placement::Fit;
  PaletteChoice palette = PaletteChoice::Adaptive;
  // The table of PaletteChoice::File, read once for all the pictures of a run.
  std::shared_ptr<const cPalette> paletteFile;
  DitherMode dither = DitherMode::None;
  std::map<int, std::string> sources;  // a picture drawn for one size instead of the main one
};

// A named set of sizes and depths.
struct IconProfile {
  std::string_view name;
  std::vector<int> sizes;
  std::vector<int> bitCounts;
  PngPolicy png;
  std::string_view purpose;
};
const std::vector<IconProfile>& IconProfiles();
const IconProfile* FindIconProfile(std::string_view name);  // nullptr when unknown
// "16, 20, 24 ... at 32 bits; PNG for 256", for help texts.
std::string DescribeProfile(const IconProfile& profile);

// Any picture the picture layer reads, an SVG drawing included (told from its bytes).
Picture LoadPictureOrDrawing(const std::string& path, const PictureLoadHint& hint = {});
// The same for bytes already read (standard input); `name` stands for the file in errors.
Picture LoadPictureOrDrawing(std::span<const std::uint8_t> bytes, const std::string& name,
                             const PictureLoadHint& hint = {});

// The picture drawn into a width x height image with its transparency. Bitmaps are
// area-averaged in premultiplied alpha; metafiles and SVG drawings are drawn at that size.
RgbaBitmap RenderRgba(const Picture& picture, int width, int height, Placement placement);

// The picture, loaded once, drawn at each of `sides` (square images, 1 to 4096 pixels) as the
// icons' images are; in the order of `sides`.
std::vector<RgbaBitmap> RenderSides(const std::string& picture, std::span<const int> sides,
                                    Placement placement);

// A macOS icon (.icns) of the picture: every side macOS uses, each drawn at its size.
std::vector<std::uint8_t> BuildIcnsFile(const std::string& picture, Placement placement);

// The icon of every size and depth the options ask for. Load failures name the file; bad
// options throw ConvertError.
cFileIcon BuildMultiSizeIcon(const std::string& picture, const MultiSizeOptions& options);
// The same from a picture already loaded (a frame of an animation, or a picture read from a
// pipe), at least at the largest size asked for.
cFileIcon BuildMultiSizeIcon(Picture picture, const MultiSizeOptions& options);
// The same, written to `path` (replacing a file there only once the new one is complete).
void WriteMultiSizeIcon(const std::string& picture, const MultiSizeOptions& options,
                        const std::string& path);
