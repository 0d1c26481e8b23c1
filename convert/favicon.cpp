/*
 * Builds a web site's icon set from one picture. It writes favicon.ico from the "favicon" profile
 * and copies the source when it is an SVG drawing. The picture is drawn once at four sides, and
 * those images give the apple-touch, 192, 512 and maskable PNGs, which are encoded in parallel.
 * The set ends with a JSON manifest naming the three manifest icons and the HTML link lines. Files
 * are appended in a fixed order, and the PNGs keep their listed order whichever encoding finishes
 * first.
 */
#include "convert/favicon.h"

#include <cmath>
#include <future>
#include <iterator>
#include <string_view>

#include "convert/convert.h"
#include "icon/icon_blocks.h"
#include "picture/svg_picture.h"
#include "platform/files.h"
#include "platform/json.h"

namespace {

constexpr int kAppleTouchSide = 180;
constexpr int kMaskableSide = 512;

// The image laid over the background colour: every pixel opaque.
RgbaBitmap OverBackground(RgbaBitmap image, Colour background) {
  // Colour is 0x00BBGGRR, split into channels so they line up with the RGBA bytes.
  const std::uint8_t under[3] = {RedOf(background), GreenOf(background), BlueOf(background)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const int alpha = image.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      image.pixels[i + c] = static_cast<std::uint8_t>(
          (image.pixels[i + c] * alpha + under[c] * (255 - alpha) + 127) / 255);
    image.pixels[i + 3] = 255;
  }
  return image;
}

// `content` centred on a side x side square of the background colour.
RgbaBitmap CentredOnBackground(const RgbaBitmap& content, int side, Colour background) {
  RgbaBitmap canvas(side, side);
  // Integer halving puts any odd leftover on the right and bottom. Content of 289 on 512 starts at
  // 111.
  const int x0 = (side - content.width) / 2, y0 = (side - content.height) / 2;
  for (int y = 0; y < content.height; ++y)
    std::copy_n(content.At(0, y), static_cast<std::size_t>(content.width) * 4, canvas.At(x0, y0 + y));
  // The whole canvas, padding included, is then made opaque over the background.
  return OverBackground(std::move(canvas), background);
}

// The web app manifest, laid out as JSON is usually indented: four spaces a level, keys in
// alphabetical order.
std::string Manifest(const FaviconOptions& options) {
  // Writes one indented key and its JSON-escaped value; callers add the commas and line breaks.
  const auto field = [](std::string& out, int level, const char* key, std::string_view value) {
    out.append(static_cast<std::size_t>(level) * 4, ' ').append("\"").append(key).append("\": ");
    AppendJsonString(out, value);
  };
  struct Icon {
    const char* src;
    const char* sizes;
    const char* purpose;
  };
  static constexpr Icon kIcons[] = {{"icon-192.png", "192x192", nullptr},
                                    {"icon-512.png", "512x512", nullptr},
                                    {"icon-maskable-512.png", "512x512", "maskable"}};
  std::string out = "{\n    \"icons\": [\n";
  for (const Icon& icon : kIcons) {
    out += "        {\n";
    if (icon.purpose) {
      field(out, 3, "purpose", icon.purpose);
      out += ",\n";
    }
    field(out, 3, "sizes", icon.sizes);
    out += ",\n";
    field(out, 3, "src", icon.src);
    out += ",\n";
    field(out, 3, "type", "image/png");
    out += "\n        }";
    // The last icon is found by address, so it alone gets no trailing comma.
    out += &icon == &kIcons[std::size(kIcons) - 1] ? "\n" : ",\n";
  }
  out += "    ]";
  // An empty name leaves out both name and short_name, which carry the same text.
  if (!options.name.empty()) {
    out += ",\n";
    field(out, 1, "name", options.name);
    out += ",\n";
    field(out, 1, "short_name", options.name);
  }
  out += "\n}\n";
  return out;
}

}  // namespace

int MaskableContentSide(int iconSide) {
  // The safe circle's diameter is 80 % of the side, and the square inside it is that diameter over
  // √2. For 512 that is 409.6 / 1.414 = 289.6, floored to 289.
  return static_cast<int>(std::floor(iconSide * 0.8 / std::sqrt(2.0)));
}

FaviconSet BuildFaviconSet(const std::string& picture, const FaviconOptions& options) {
  FaviconSet set;
  MultiSizeOptions ico;
  // The "favicon" profile is listed in IconProfiles, so the lookup finds it: sizes 16, 32 and 48
  // at 32 bits.
  const IconProfile& favicon = *FindIconProfile("favicon");
  ico.sizes = favicon.sizes;
  ico.bitCounts = favicon.bitCounts;
  ico.png = favicon.png;
  ico.placement = options.placement;
  set.files.push_back({"favicon.ico", BuildMultiSizeIcon(picture, ico).IconFileBytes()});

  const FileContents source = ReadFileContents(picture);
  // If the file cannot be read, svg is false, and both icon.svg and its link are left out.
  const bool svg = source && LooksLikeSvg(source.bytes);
  if (svg) set.files.push_back({"icon.svg", source.bytes});

  // The indexes of drawn follow this order: touch, 192, 512, then the maskable content.
  const std::vector<int> sides = {kAppleTouchSide, 192, 512, MaskableContentSide(kMaskableSide)};
  const std::vector<RgbaBitmap> drawn = RenderSides(picture, sides, options.placement);
  const RgbaBitmap touch = OverBackground(drawn[0], options.background);
  const RgbaBitmap maskable = CentredOnBackground(drawn[3], kMaskableSide, options.background);
  // These hold pointers to locals and to drawn, which stay alive until every future's get below
  // returns.
  const std::vector<std::pair<std::string, const RgbaBitmap*>> pngs = {
      {"apple-touch-icon.png", &touch},
      {"icon-192.png", &drawn[1]},
      {"icon-512.png", &drawn[2]},
      {"icon-maskable-512.png", &maskable}};
  std::vector<std::future<std::vector<std::uint8_t>>> encoded;
  for (const auto& [name, image] : pngs)
    encoded.push_back(std::async(std::launch::async, [image = image] {
      return EncodePng(*image, PngChannels::RgbWhereOpaque);
    }));
  // Collecting in list order keeps the file order fixed, and an exception thrown by an encoding is
  // rethrown here.
  for (std::size_t k = 0; k < pngs.size(); ++k)
    set.files.push_back({pngs[k].first, encoded[k].get()});
  const std::string manifest = Manifest(options);
  set.files.push_back({"site.webmanifest", {manifest.begin(), manifest.end()}});

  // The link always declares 32x32, although favicon.ico also holds 16 and 48.
  set.links = "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\">\n";
  if (svg) set.links += "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n";
  set.links +=
      "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
      "<link rel=\"manifest\" href=\"/site.webmanifest\">\n";
  return set;
}
