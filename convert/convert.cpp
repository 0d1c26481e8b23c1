/*
 * Renders a loaded picture into an icon-sized Surface and writes it as a BMP or an ICO file.
 * RenderPicture clears a black surface and paints the picture stretched or cropped onto it; each
 * writer checks its input and reports failure as a ConvertError. ColourWithAlpha turns a colour
 * surface plus either an opacity list or a mask into straight-alpha RGBA. The halftone palette is
 * built once in a function-local static and shared by every call.
 */
#include "convert/convert.h"

#include <optional>

#include "convert/imagelist.h"
#include "icon/cFileIcon.h"
#include "palette/cPalette.h"
#include "picture/formats.h"
#include "platform/error.h"

namespace {

// A side of 0 means 32: a request of 0 x 48 renders 32 x 48.
int SideOrDefault(int side) { return side == 0 ? 32 : side; }

// Runs before any surface is made, so a bad size never allocates.
void CheckSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
    throw ConvertError("an icon image must measure 1 to " + std::to_string(kMaxIconSide) +
                       " pixels each way, not " +
                       std::to_string(width) + " x " + std::to_string(height));
  }
}

void CheckIconImage(const Surface& image) { CheckSize(image.Width(), image.Height()); }

}  // namespace

const cPalette& HalftonePalette() {
  // Built on the first call only (initialisation of a local static is thread-safe); later calls
  // get the same object.
  static const cPalette palette = [] {
    cPalette p;
    p.CreateHalftone();
    return p;
  }();
  return palette;
}

PictureLoadHint LoadHintFor(const RenderRequest& request) {
  // Crop mode needs every source pixel, so it asks the loader for no reduction.
  if (request.mode != RenderMode::Scale) return {};
  return {SideOrDefault(request.width), SideOrDefault(request.height)};
}

Surface RenderPicture(const Picture& picture, const RenderRequest& request) {
  const int width = SideOrDefault(request.width);
  const int height = SideOrDefault(request.height);
  CheckSize(width, height);

  Surface image(width, height, RGB(0, 0, 0));
  image.SetBackColour(RGB(0, 0, 0));
  // Comes after the size check, so a bad size still throws for an empty picture.
  if (picture.IsNothing()) return image;  // nothing to draw: the cleared image

  if (request.mode == RenderMode::Scale) {
    // The whole picture, from its natural pixel size, stretched each way to fill the image.
    const int sourceWidth = ScaleX(picture.Width());
    const int sourceHeight = ScaleY(picture.Height());
    // The source rectangle is the whole picture and the target the whole image, so the aspect may
    // change: a 64 x 32 picture in 32 x 32 is halved across only.
    PaintPicture(image, picture, 0, 0, width, height, 0, 0, sourceWidth, sourceHeight);
  } else {
    // The image-sized piece at natural size; what lies past the picture's edge stays black.
    PaintPicture(image, picture, 0, 0, width, height, request.cropLeft, request.cropTop, width,
                 height, RasterOp::kSrcCopy);
  }
  return image;
}

Surface RenderPictureFile(const std::string& path, const RenderRequest& request) {
  // The hint comes from the same request, so a reduced decode matches the size rendered.
  return RenderPicture(LoadPicture(path, LoadHintFor(request)), request);
}

void WriteBmp(const Surface& image, const std::string& path) {
  if (image.Empty()) throw ConvertError("there is no picture to write to '" + path + "'");
  SavePicture(Picture::FromBitmap(image), path);
}

void WriteIconFirstMethod(const Surface& image, int colourCount, const cPalette& palette,
                          const std::string& path) {
  // The colour count is checked before the size, so a request wrong in both reports the count.
  if (!IsIconColourCount(colourCount)) {
    throw ConvertError("an icon has 2, 16, 256 or 24-bit colours, not " +
                       std::to_string(colourCount));
  }
  CheckIconImage(image);
  cFileIcon icon;
  icon.AddImage(image.Width(), image.Height(), colourCount);
  // The colour table must be in place before the pixels are copied: each pixel becomes the
  // nearest of its entries.
  palette.SetToIcon(icon, 1);
  icon.SetIconFromBitmap(image, 1, 0, 0, true, static_cast<std::int32_t>(kMaskColour), nullptr);
  // A false result from SaveIcon carries no system code, so the ConvertError has systemError 0.
  if (!icon.SaveIcon(path)) throw ConvertError("could not write the icon file '" + path + "'");
}

void WriteIconFirstMethod(const Surface& image, int colourCount, const std::string& path) {
  WriteIconFirstMethod(image, colourCount, HalftonePalette(), path);
}

void WriteIconImageListMethod(const Surface& image, const std::string& path) {
  CheckIconImage(image);
  ImageList list;
  // Starts from an empty list, so the picture added under key 1 is the item extracted below.
  list.ListImages.Clear();
  list.UseMaskColor = true;
  list.MaskColor = kMaskColour;
  list.ImageHeight = image.Height();
  list.ImageWidth = image.Width();
  list.ListImages.Add(1, std::nullopt, Picture::FromBitmap(image));
  SavePicture(list.ListImages.Item(1).ExtractIcon(), path);
}

RgbaBitmap ColourWithAlpha(const Surface& colour, const Surface& mask,
                           const std::vector<std::uint8_t>& opacity) {
  RgbaBitmap image(colour.Width(), colour.Height());
  // A mask of any other size is ignored, and every pixel is then opaque unless `opacity` says
  // otherwise.
  const bool haveMask = mask.Width() == colour.Width() && mask.Height() == colour.Height();
  for (int y = 0; y < colour.Height(); ++y) {
    const auto row = colour.Row(y);
    for (int x = 0; x < colour.Width(); ++x) {
      // Row-major index: `opacity` must hold width x height entries, one per pixel.
      const std::size_t at =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(colour.Width()) +
          static_cast<std::size_t>(x);
      int alpha = 255;
      // The image's own alpha wins over the mask when both are given.
      if (!opacity.empty()) {
        alpha = opacity[at];
      } else if (haveMask) {
        // Black in the mask is opaque; any other colour is fully transparent.
        alpha = mask.Row(y)[static_cast<std::size_t>(x)] == RGB(0, 0, 0) ? 255 : 0;
      }
      if (alpha == 0) continue;  // transparent black, as made
      const Colour c = row[static_cast<std::size_t>(x)];
      std::uint8_t* p = image.At(x, y);
      p[0] = RedOf(c);
      p[1] = GreenOf(c);
      p[2] = BlueOf(c);
      // Straight alpha: the colour bytes are stored as they are, not multiplied by alpha.
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}
