#include "convert/multisize.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "convert/area_resample.h"
#include "convert/convert.h"
#include "icon/icns.h"
#include "picture/metafile.h"
#include "picture/pictures.h"
#include "picture/svg_picture.h"
#include "platform/error.h"
#include "platform/files.h"

namespace {

RgbaBitmap FromSurface(const Surface& colour, std::span<const std::uint8_t> alpha) {
  RgbaBitmap out(colour.Width(), colour.Height());
  const auto pixels = colour.Pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = RedOf(pixels[i]);
    p[1] = GreenOf(pixels[i]);
    p[2] = BlueOf(pixels[i]);
    p[3] = alpha.empty() ? 255 : alpha[i];
  }
  return out;
}

struct Placed {
  int x, y, width, height;
};

// Where the picture lies in the width x height image.
Placed Place(int naturalWidth, int naturalHeight, int width, int height, Placement placement) {
  if (placement == Placement::Stretch || naturalWidth <= 0 || naturalHeight <= 0)
    return {0, 0, width, height};
  const double scale = std::min(static_cast<double>(width) / naturalWidth,
                                static_cast<double>(height) / naturalHeight);
  const int w = std::clamp(static_cast<int>(std::lround(naturalWidth * scale)), 1, width);
  const int h = std::clamp(static_cast<int>(std::lround(naturalHeight * scale)), 1, height);
  return {(width - w) / 2, (height - h) / 2, w, h};
}

RgbaBitmap FromQImage(const QImage& drawn) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
  RgbaBitmap out(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      std::uint8_t* p = out.At(x, y);
      p[0] = static_cast<std::uint8_t>(qRed(line[x]));
      p[1] = static_cast<std::uint8_t>(qGreen(line[x]));
      p[2] = static_cast<std::uint8_t>(qBlue(line[x]));
      p[3] = static_cast<std::uint8_t>(qAlpha(line[x]));
    }
  }
  return out;
}

void Paste(RgbaBitmap& target, const RgbaBitmap& piece, int x0, int y0) {
  for (int y = 0; y < piece.height; ++y)
    std::copy_n(piece.At(0, y), static_cast<std::size_t>(piece.width) * 4, target.At(x0, y0 + y));
}

// One source picture, ready to be drawn at any number of sizes. A bitmap is read as it is held
// (a reduced JPEG decode stays reduced).
class RgbaSource {
 public:
  explicit RgbaSource(Picture picture) : picture_(std::move(picture)) {
    if (const Surface* bitmap = picture_.Bitmap()) {
      resampler_.emplace(*bitmap, picture_.Alpha());
    } else if (const Icon* icon = picture_.IconImage()) {
      iconAlpha_ = MaskOpacity(*icon);
      resampler_.emplace(icon->colour, iconAlpha_);
    }
  }
  // Whether Render may be called from several threads at once: a bitmap's may, while a
  // drawing's renderer serves one caller at a time.
  bool Concurrent() const { return resampler_.has_value(); }
  // The resampler reads the picture where this holds it.
  RgbaSource(const RgbaSource&) = delete;
  RgbaSource& operator=(const RgbaSource&) = delete;

  RgbaBitmap Render(int width, int height, Placement placement) const {
    RgbaBitmap out(width, height);
    if (picture_.IsNothing()) return out;
    const Placed at =
        Place(picture_.PixelWidth(), picture_.PixelHeight(), width, height, placement);
    if (resampler_) {
      Paste(out, resampler_->Resample(at.width, at.height), at.x, at.y);
      return out;
    }
    const MetafileDrawing& drawing = *picture_.Metafile();
    if (const auto* svg = dynamic_cast<const SvgMetafile*>(&drawing)) {
      const QRectF frame(0, 0, svg->NaturalWidthF(), svg->NaturalHeightF());
      return FromQImage(svg->Render(QSize(width, height), at.width / frame.width(),
                                    at.height / frame.height(), at.x, at.y, frame));
    }
    // A drawing that cannot say where it leaves the background: drawn opaque over black.
    Surface surface(width, height, RGB(0, 0, 0));
    drawing.Draw(surface, at.x, at.y, at.width, at.height);
    return FromSurface(surface, {});
  }

 private:
  Picture picture_;
  std::vector<std::uint8_t> iconAlpha_;
  std::optional<AreaResampler> resampler_;
};

// A drawing whose clip region changes this often (a mask of the whole image a step), or whose
// SVG documents come to this many bytes (parsed and drawn anew at each size: some 100 000
// shapes), costs about a second a size; drawn at each of a set's sizes, it takes longer than a
// picture may. Drawings this heavy are drawn once, at the largest size, and the other sizes
// reduced from that as a bitmap's are; lighter ones are drawn sharp at every size.
constexpr std::size_t kClipStepsDrawnOnce = 1000;
constexpr std::size_t kDocumentBytesDrawnOnce = std::size_t{4} << 20;

// The picture to draw a set of sizes up to `largest` from: a heavy drawing as the bitmap of its
// one drawing at `largest` (placed as `placement` asks, so the bitmap fills the square); any
// other picture as it is.
Picture DrawnOnceWhenHeavy(Picture picture, int largest, Placement placement) {
  const auto* drawing = dynamic_cast<const SvgMetafile*>(picture.Metafile());
  if (!drawing || (drawing->ClipSteps() < kClipStepsDrawnOnce &&
                   drawing->DocumentBytes() < kDocumentBytesDrawnOnce))
    return picture;
  const RgbaBitmap drawn = RgbaSource(picture).Render(largest, largest, placement);
  Surface colour(largest, largest);
  std::vector<std::uint8_t> alpha(drawn.pixels.size() / 4);
  for (int y = 0; y < largest; ++y) {
    const auto row = colour.Row(y);
    for (int x = 0; x < largest; ++x) {
      const std::uint8_t* p = drawn.At(x, y);
      row[static_cast<std::size_t>(x)] = RGB(p[0], p[1], p[2]);
      alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(largest) + static_cast<std::size_t>(x)] = p[3];
    }
  }
  return Picture::FromBitmap(std::move(colour), largest, largest, std::move(alpha));
}

void CheckOptions(const MultiSizeOptions& options) {
  if (options.sizes.empty()) throw ConvertError("no icon size was asked for");
  for (int size : options.sizes)
    if (size < 1 || size > kMaxIconImageSide)
      throw ConvertError("an icon image measures 1 to 256 pixels, not " + std::to_string(size));
  if (options.bitCounts.empty()) throw ConvertError("no colour depth was asked for");
  for (int bits : options.bitCounts)
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
      throw ConvertError("an icon image has 1, 4, 8, 24 or 32 bits a pixel, not " +
                         std::to_string(bits));
  if (options.alphaThreshold < 0 || options.alphaThreshold > 256)
    throw ConvertError("the alpha threshold lies between 0 and 256");
  if (options.palette == PaletteChoice::File &&
      (!options.paletteFile || options.paletteFile->Count() == 0))
    throw ConvertError("the palette asked for holds no colours");
}

std::vector<Colour> TableFor(const RgbaBitmap& image, int bits, const MultiSizeOptions& options,
                             const cPalette* file) {
  switch (options.palette) {
    case PaletteChoice::Halftone:
      return HalftoneTable(bits);
    case PaletteChoice::Standard:
      return StandardTable(bits);
    case PaletteChoice::Adaptive:
      return AdaptiveTable(image, bits, options.alphaThreshold);
    case PaletteChoice::File:
      return LeadingColours(*file, bits);
  }
  return HalftoneTable(bits);
}

bool IsPngBlock(int size, int bits, const MultiSizeOptions& options) {
  const bool large = size >= kMaxIconImageSide;
  return bits == 32 &&
         (options.png == PngPolicy::All || (options.png == PngPolicy::Large && large));
}

std::vector<std::uint8_t> ImageBlock(const RgbaBitmap& image, int bits,
                                     const MultiSizeOptions& options, const cPalette* file) {
  if (IsPngBlock(std::max(image.width, image.height), bits, options)) return PngBlock(image);
  if (bits == 32 || bits == 24) return TrueColourBlock(image, options.alphaThreshold, bits);
  const std::vector<Colour> table = TableFor(image, bits, options, file);
  return IndexedBlock(image, bits, table,
                      MapToTable(image, table, options.dither, options.alphaThreshold),
                      options.alphaThreshold);
}

// The blocks of one image, one for each depth asked; a depth asked twice is made once (the
// second is left empty).
std::vector<std::vector<std::uint8_t>> ImageBlocks(const RgbaBitmap& image,
                                                   const MultiSizeOptions& options,
                                                   const cPalette* file) {
  std::vector<std::vector<std::uint8_t>> blocks(options.bitCounts.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto first =
        std::find(options.bitCounts.begin(), options.bitCounts.end(), options.bitCounts[k]);
    if (first == options.bitCounts.begin() + static_cast<std::ptrdiff_t>(k))
      blocks[k] = ImageBlock(image, options.bitCounts[k], options, file);
  }
  return blocks;
}

}  // namespace

Picture LoadPictureOrDrawing(const std::string& path, const PictureLoadHint& hint) {
  QFile file(QString::fromStdString(path));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(4096);
    if (LooksLikeSvg(std::span(reinterpret_cast<const std::uint8_t*>(head.constData()),
                               static_cast<std::size_t>(head.size()))))
      return LoadSvgPicture(path);
  }
  return LoadPicture(path, hint);
}

Picture LoadPictureOrDrawing(std::span<const std::uint8_t> bytes, const std::string& name,
                             const PictureLoadHint& hint) {
  if (LooksLikeSvg(bytes)) return LoadSvgPictureFromMemory(bytes, name);
  return LoadPictureFromMemory(bytes, name, hint);
}

const std::vector<IconProfile>& IconProfiles() {
  static const std::vector<IconProfile> profiles{
      {"windows",
       {16, 20, 24, 32, 40, 48, 64, 256},
       {32},
       PngPolicy::Large,
       "the sizes today's Windows shows"},
      {"classic", {16, 32, 48}, {4, 8, 32}, PngPolicy::None, "readable by every Windows"},
      {"favicon", {16, 32, 48}, {32}, PngPolicy::Large, "a web site's icon"},
      {"macos", icns::WrittenSides(), {32}, PngPolicy::All, "macOS icons (.icns)"},
  };
  return profiles;
}

const IconProfile* FindIconProfile(std::string_view name) {
  for (const IconProfile& profile : IconProfiles())
    if (profile.name == name) return &profile;
  return nullptr;
}

std::string DescribeProfile(const IconProfile& profile) {
  std::string text;
  for (std::size_t i = 0; i < profile.sizes.size(); ++i)
    text += (i ? ", " : "") + std::to_string(profile.sizes[i]);
  if (profile.sizes.back() > kMaxIconImageSide)
    return text + "; a macOS icon (.icns)";
  text += " at ";
  for (std::size_t i = 0; i < profile.bitCounts.size(); ++i) {
    if (i) text += i + 1 == profile.bitCounts.size() ? " and " : ", ";
    text += std::to_string(profile.bitCounts[i]);
  }
  text += " bits";
  const bool large = std::any_of(profile.sizes.begin(), profile.sizes.end(),
                                 [](int size) { return size >= kMaxIconImageSide; });
  switch (profile.png) {
    case PngPolicy::All:
      text += "; every image PNG";
      break;
    case PngPolicy::Large:
      text += large ? "; PNG for 256" : "";
      break;
    case PngPolicy::None:
      text += "; bitmaps only";
      break;
  }
  return text;
}

RgbaBitmap RenderRgba(const Picture& picture, int width, int height, Placement placement) {
  return RgbaSource(picture).Render(width, height, placement);
}

namespace {

// The largest of `sides`, once each is known to be one an image may have; 0 for none.
int LargestSide(std::span<const int> sides) {
  for (int side : sides)
    if (side < 1 || side > kMaxPngSide)
      throw ConvertError("an image measures 1 to 4096 pixels, not " + std::to_string(side));
  return sides.empty() ? 0 : *std::max_element(sides.begin(), sides.end());
}

std::vector<RgbaBitmap> RenderSidesOf(const RgbaSource& source, std::span<const int> sides,
                                      Placement placement) {
  std::vector<std::future<RgbaBitmap>> drawn;
  for (int side : sides)
    drawn.push_back(std::async(source.Concurrent() ? std::launch::async : std::launch::deferred,
                               [&source, side, placement] {
                                 return source.Render(side, side, placement);
                               }));
  std::vector<RgbaBitmap> out;
  for (auto& image : drawn) out.push_back(image.get());
  return out;
}

std::vector<std::uint8_t> IcnsFileOf(std::vector<RgbaBitmap> drawn);

}  // namespace

std::vector<RgbaBitmap> RenderSides(const std::string& picture, std::span<const int> sides,
                                    Placement placement) {
  const int largest = LargestSide(sides);
  if (largest == 0) return {};
  return RenderSides(LoadPictureOrDrawing(picture, {largest, largest}), sides, placement);
}

std::vector<RgbaBitmap> RenderSides(const Picture& picture, std::span<const int> sides,
                                    Placement placement) {
  const int largest = LargestSide(sides);
  if (largest == 0) return {};
  return RenderSidesOf(RgbaSource(DrawnOnceWhenHeavy(picture, largest, placement)), sides,
                       placement);
}

std::vector<std::uint8_t> BuildIcnsFile(const std::string& picture, Placement placement) {
  return IcnsFileOf(RenderSides(picture, icns::WrittenSides(), placement));
}

std::vector<std::uint8_t> BuildIcnsFile(const Picture& picture, Placement placement) {
  return IcnsFileOf(RenderSides(picture, icns::WrittenSides(), placement));
}

namespace {

// The images drawn at every side macOS uses, in icns::WrittenSides()'s order, as a file.
std::vector<std::uint8_t> IcnsFileOf(std::vector<RgbaBitmap> drawn) {
  const std::vector<int>& sides = icns::WrittenSides();
  // The large PNGs are by far the slowest part: each is encoded on a thread of its own.
  std::vector<std::future<std::vector<std::uint8_t>>> encoded;
  for (const RgbaBitmap& image : drawn)
    encoded.push_back(std::async(std::launch::async, [&image] {
      return EncodePng(image, PngChannels::Rgba);
    }));
  std::vector<std::vector<std::uint8_t>> pngs;
  for (auto& png : encoded) pngs.push_back(png.get());
  std::vector<icns::SideImage> images;
  for (std::size_t k = 0; k < sides.size(); ++k)
    images.push_back({sides[k], std::move(drawn[k]), std::move(pngs[k])});
  return icns::IcnsFileBytes(images);
}

}  // namespace

cFileIcon BuildMultiSizeIcon(const std::string& picture, const MultiSizeOptions& options) {
  CheckOptions(options);
  const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  return BuildMultiSizeIcon(LoadPictureOrDrawing(picture, {largest, largest}), options);
}

cFileIcon BuildMultiSizeIcon(Picture picture, const MultiSizeOptions& options) {
  CheckOptions(options);
  const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  const RgbaSource main(DrawnOnceWhenHeavy(std::move(picture), largest, options.placement));
  const cPalette* table =
      options.palette == PaletteChoice::File ? options.paletteFile.get() : nullptr;
  std::vector<int> sizes;  // each once, in the order asked
  for (int size : options.sizes)
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  // Largest first: an image with a PNG block, by far the slowest to make, is made on a thread of
  // its own while the others are made here. A bitmap can be drawn from any thread; a drawing's
  // renderer serves one caller at a time, so drawings are drawn here and only encoded there.
  std::vector<int> order = sizes;
  std::stable_sort(order.begin(), order.end(), std::greater<>());
  std::map<int, std::future<std::vector<std::vector<std::uint8_t>>>> made;
  for (int size : order) {
    const bool png = std::any_of(options.bitCounts.begin(), options.bitCounts.end(),
                                 [&](int bits) { return IsPngBlock(size, bits, options); });
    const auto policy = png ? std::launch::async : std::launch::deferred;
    const auto own = options.sources.find(size);
    if (own == options.sources.end() && main.Concurrent()) {
      made[size] = std::async(policy, [&main, size, &options, table] {
        return ImageBlocks(main.Render(size, size, options.placement), options, table);
      });
      continue;
    }
    RgbaBitmap image =
        own == options.sources.end()
            ? main.Render(size, size, options.placement)
            : RgbaSource(LoadPictureOrDrawing(own->second, {size, size})).Render(size, size, options.placement);
    made[size] = std::async(policy, [image = std::move(image), &options, table] {
      return ImageBlocks(image, options, table);
    });
  }
  cFileIcon icon;
  for (int size : sizes) {
    std::vector<std::vector<std::uint8_t>> blocks = made[size].get();
    for (std::size_t k = 0; k < blocks.size(); ++k)
      if (!blocks[k].empty())
        icon.AddImageBlock(size, size, options.bitCounts[k], std::move(blocks[k]));
  }
  return icon;
}

void WriteMultiSizeIcon(const std::string& picture, const MultiSizeOptions& options,
                        const std::string& path) {
  const std::vector<std::uint8_t> bytes = BuildMultiSizeIcon(picture, options).IconFileBytes();
  const ReplaceResult written = ReplaceFileContents(path, bytes);
  if (!written)
    throw ConvertError("cannot write the icon file \"" + path +
                           "\": " + std::generic_category().message(written.error),
                       written.error);
}
