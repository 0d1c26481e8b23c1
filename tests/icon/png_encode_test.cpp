// The PNG writer is exact: libpng, Pillow and ImageMagick all read back the very pixels written,
// the colour under full transparency included, whichever colour type and filters it chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "icon/icon_detail.h"
#include "icon/png_encode.h"
#include "tests/support/support.h"

namespace {

using Pixel = std::function<std::vector<std::uint8_t>(int x, int y)>;

RgbaBitmap Make(int width, int height, const Pixel& pixel) {
  RgbaBitmap image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::vector<std::uint8_t> p = pixel(x, y);
      std::copy(p.begin(), p.end(), image.At(x, y));
    }
  return image;
}

std::uint8_t B(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// One of n colours for each pixel, scattered so that no form compresses the pattern away.
int Scatter(int x, int y, int n) { return ((x * 73 + y * 151 + x * y * 7) ^ (x >> 2)) % n; }

struct Source {
  const char* name;
  RgbaBitmap image;
  int colourType;  // what the smallest form is, by the pixels' nature
  int depth;
};

// One source for each form the writer can choose, at odd sizes, with colours under full
// transparency that differ from pixel to pixel.
std::vector<Source> Sources() {
  return {
      {"opaque, many colours", Make(37, 23, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x * 7), B(y * 11), B(x * y), 255};
       }), 2, 8},
      {"alpha, many colours", Make(31, 29, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x * 9 + y), B(y * 5), B(x ^ y), B(x * 8)};
       }), 6, 8},
      {"hidden colours under full transparency", Make(19, 17, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x * 13), B(y * 15), B(x + y), B(x < 9 ? 0 : 255)};
       }), 6, 8},
      {"200 colours, some translucent", Make(97, 61, [](int x, int y) {
         const int k = Scatter(x, y, 200);
         return std::vector<std::uint8_t>{B(k), B(255 - k), B(k * 3), B(k % 3 == 0 ? k : 255)};
       }), 3, 8},
      {"two colours", Make(45, 27, [](int x, int y) {
         return Scatter(x, y, 2) ? std::vector<std::uint8_t>{200, 10, 30, 255}
                                 : std::vector<std::uint8_t>{5, 6, 7, 0};
       }), 3, 1},
      {"four colours", Make(43, 29, [](int x, int y) {
         const int k = Scatter(x, y, 4);
         return std::vector<std::uint8_t>{B(k * 80), B(250 - k * 50), 40, 255};
       }), 3, 2},
      {"sixteen colours", Make(47, 31, [](int x, int y) {
         const int k = Scatter(x, y, 16);
         return std::vector<std::uint8_t>{B(k * 16), 3, B(255 - k * 9), B(255 - k % 3)};
       }), 3, 4},
      {"grey, opaque", Make(301, 3, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x + y), B(x + y), B(x + y), 255};
       }), 0, 8},
      {"grey with alpha", Make(41, 37, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x * 6), B(x * 6), B(x * 6), B(y * 7)};
       }), 4, 8},
      // A palette's own chunks outweigh the three bytes it saves.
      {"one translucent pixel",
       Make(1, 1, [](int, int) { return std::vector<std::uint8_t>{9, 99, 199, 77}; }), 6, 8},
  };
}

void ExpectExact(const std::vector<std::uint8_t>& png, const RgbaBitmap& image,
                 const std::string& what) {
  icon_detail::DecodedPng decoded;
  ASSERT_TRUE(icon_detail::DecodePng(png, decoded)) << what;
  EXPECT_EQ(decoded.width, image.width) << what;
  EXPECT_EQ(decoded.height, image.height) << what;
  EXPECT_EQ(decoded.rgba, image.pixels) << what << ", read by libpng";

  ScratchFolder folder;
  const auto path = folder / "image.png";
  WriteFile(path, png);
  for (const RgbaImage& judge : {ReadWithPillow(path.string()), ReadWithImageMagick(path.string())}) {
    ASSERT_EQ(judge.error, "") << what;
    EXPECT_EQ(judge.width, image.width) << what;
    EXPECT_EQ(judge.height, image.height) << what;
    EXPECT_EQ(std::vector<std::uint8_t>(judge.rgba.begin(), judge.rgba.end()), image.pixels)
        << what << ", read by Pillow and ImageMagick";
  }
}

TEST(PngEncode, SmallestFormIsExactAndChosenByThePixels) {
  for (const Source& source : Sources()) {
    const std::vector<std::uint8_t> png = EncodePng(source.image, PngChannels::Smallest);
    ASSERT_GE(png.size(), 26u) << source.name;
    EXPECT_EQ(png[25], source.colourType) << source.name;
    EXPECT_EQ(png[24], source.depth) << source.name;
    ExpectExact(png, source.image, source.name);
  }
}

TEST(PngEncode, IconImagesStayEightBitRgbaWhateverThePixels) {
  for (const Source& source : Sources()) {
    const std::vector<std::uint8_t> png = EncodePng(source.image, PngChannels::Rgba);
    ASSERT_GE(png.size(), 26u) << source.name;
    EXPECT_EQ(png[25], 6) << source.name;
    EXPECT_EQ(png[24], 8) << source.name;
    ExpectExact(png, source.image, source.name);
  }
}

TEST(PngEncode, FaviconFormIsRgbWhereOpaqueElseRgba) {
  for (const Source& source : Sources()) {
    bool opaque = true;
    for (std::size_t i = 3; i < source.image.pixels.size(); i += 4)
      opaque = opaque && source.image.pixels[i] == 255;
    const std::vector<std::uint8_t> png = EncodePng(source.image, PngChannels::RgbWhereOpaque);
    ASSERT_GE(png.size(), 26u) << source.name;
    EXPECT_EQ(png[25], opaque ? 2 : 6) << source.name;
    EXPECT_EQ(png[24], 8) << source.name;
    ExpectExact(png, source.image, source.name);
  }
}

// Every filter, and both per-row choices, over every width a pixel can take (1 to 4 bytes, and
// packed indices), each read back exactly; a probe among them chooses one that is too.
TEST(PngEncode, EveryFilterStrategyIsExact) {
  using F = PngFilter;
  const std::vector<F> all = {F::None,  F::Sub,    F::Up,         F::Average,
                              F::Paeth, F::MinSum, F::FewestPairs};
  std::vector<PngSearch> searches;
  for (F filter : all) searches.push_back({{filter}, 1, 1, 1, 1});
  searches.push_back({all, 2, 2, 1, 9});
  for (const Source& source : Sources()) {
    for (std::size_t k = 0; k < searches.size(); ++k) {
      const std::string what = std::string(source.name) + ", search " + std::to_string(k);
      for (PngChannels channels : {PngChannels::Smallest, PngChannels::Rgba}) {
        icon_detail::DecodedPng decoded;
        ASSERT_TRUE(icon_detail::DecodePng(
            EncodePngWith(source.image, channels, searches[k]), decoded))
            << what;
        EXPECT_EQ(decoded.rgba, source.image.pixels) << what;
      }
    }
  }
}

// An icon drawn in the middle of its square, fully transparent black above and below: a disc
// of radius 113 (on a 256 grid) with a soft edge and an off-centre radial gradient, optionally
// a dark rim and a translucent white bar across it.
RgbaBitmap Disc(int side, bool rim, bool bar) {
  const double scale = 256.0 / side, radius = 113;
  RgbaBitmap image(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double fx = (x + 0.5) * scale, fy = (y + 0.5) * scale;
      const double r = std::hypot(fx - 128, fy - 128);
      const double alpha = std::clamp(radius - r, 0.0, 1.0);
      if (alpha <= 0) continue;
      const double t = std::min(std::hypot(fx - 100, fy - 95) / 155, 1.0);
      double colour[3] = {255 - 215 * t, 220 - 190 * t, 80 + 40 * t};
      if (rim && r > radius - 5)
        for (double& c : colour) c *= 0.4;
      if (bar && fx > 75 && fx < 180 && fy > 105 && fy < 150)
        for (double& c : colour) c = c * 0.45 + 255 * 0.55;
      std::uint8_t* p = image.At(x, y);
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(colour[i]));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha));
    }
  return image;
}

// Opaque rows between transparent margins of a sixth of the side above and below.
RgbaBitmap BetweenMargins(int side, const Pixel& pixel) {
  return Make(side, side, [&](int x, int y) {
    return y < side / 6 || y >= side - side / 6 ? std::vector<std::uint8_t>{0, 0, 0, 0}
                                                : pixel(x, y);
  });
}

// The probe samples the picture, not the empty margins every icon has: on pictures where
// bands from the very top to the very bottom chose a filter strategy 2 to 15 % worse than the
// best (the discs), and on a gradient and grain where the choice is plain, the encoder's image
// is within 1 % of the smallest that any one of its strategies makes at the same level.
TEST(PngEncode, ProbeChoosesNearTheBestStrategyOnIconsWithMargins) {
  std::uint32_t seed = 1;
  const struct {
    const char* name;
    RgbaBitmap image;
  } pictures[] = {
      {"disc, 128", Disc(128, false, false)},
      {"disc with a rim, 128", Disc(128, true, false)},
      {"disc with a rim and a bar, 256", Disc(256, true, true)},
      {"gradient", BetweenMargins(128, [](int x, int y) {
         return std::vector<std::uint8_t>{B(x), B(y), B((x + y) / 2), 255};
       })},
      {"grain", BetweenMargins(128, [&](int x, int y) {
         seed = seed * 1664525u + 1013904223u;
         const int n = static_cast<int>(seed >> 29) - 4;
         return std::vector<std::uint8_t>{B(std::clamp(x + n, 0, 255)),
                                          B(std::clamp(y + n, 0, 255)), B(128 + n), 255};
       })},
  };
  for (const auto& [name, image] : pictures) {
    std::size_t smallest = SIZE_MAX;
    for (PngFilter filter : DefaultPngSearch().filters)
      smallest = std::min(smallest, EncodePngWith(image, PngChannels::Rgba,
                                                  {{filter}, 1, 1, 1, DefaultPngSearch().level})
                                        .size());
    const std::vector<std::uint8_t> png = EncodePng(image, PngChannels::Rgba);
    EXPECT_LE(png.size() * 100, smallest * 101) << name << ": the best strategy makes " << smallest;
    icon_detail::DecodedPng decoded;
    ASSERT_TRUE(icon_detail::DecodePng(png, decoded)) << name;
    EXPECT_EQ(decoded.rgba, image.pixels) << name;
  }
}

// A photograph's texture: smooth colour under independent noise in every channel, fading to
// transparent at the edges; and flat artwork, whose matches always win.
RgbaBitmap Texture(int side) {
  std::uint32_t seed = 7;
  return Make(side, side, [&seed, side](int x, int y) {
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>(seed >> 28) - 8;
    };
    const int edge = std::min({x, y, side - 1 - x, side - 1 - y});
    return std::vector<std::uint8_t>{B(std::clamp(60 + x + noise(), 0, 255)),
                                     B(std::clamp(200 - y + noise(), 0, 255)),
                                     B(std::clamp(90 + (x + y) / 2 + noise(), 0, 255)),
                                     B(std::min(255, edge * 16))};
  });
}
RgbaBitmap FlatArt(int side) {
  return Make(side, side, [side](int x, int y) {
    const bool inside = (x - side / 2) * (x - side / 2) + (y - side / 2) * (y - side / 2) <
                        side * side / 5;
    return inside ? std::vector<std::uint8_t>{B(20 + (x / 16) * 30), 90, 200, 255}
                  : std::vector<std::uint8_t>{0, 0, 0, 0};
  });
}

TEST(PngEncode, RunsCodeTexturesWhereTheyAreSmallerAndNeverFlatArt) {
  PngSearch deflateOnly = DefaultPngSearch();
  deflateOnly.runs = false;
  for (int side : {40, 200}) {  // whole, and through the probe's bands
    const std::string what = "side " + std::to_string(side);
    const RgbaBitmap texture = Texture(side);
    const std::vector<std::uint8_t> png = EncodePng(texture, PngChannels::Rgba);
    EXPECT_LT(png.size(), EncodePngWith(texture, PngChannels::Rgba, deflateOnly).size()) << what;
    ExpectExact(png, texture, "texture, " + what);
    const RgbaBitmap art = FlatArt(side);
    EXPECT_EQ(EncodePng(art, PngChannels::Rgba),
              EncodePngWith(art, PngChannels::Rgba, deflateOnly))
        << what;
  }
}

TEST(PngEncode, RefusesWhatItCannotWrite) {
  EXPECT_THROW(EncodePng(RgbaBitmap(), PngChannels::Rgba), std::invalid_argument);
  EXPECT_THROW(EncodePng(RgbaBitmap(kMaxPngSide + 1, 1), PngChannels::Smallest),
               std::invalid_argument);
  RgbaBitmap cut(4, 4);
  cut.pixels.resize(10);
  EXPECT_THROW(EncodePng(cut, PngChannels::Rgba), std::invalid_argument);
  EXPECT_THROW(EncodePngWith(RgbaBitmap(2, 2), PngChannels::Rgba, {{}, 1, 1, 1, 6}),
               std::invalid_argument);
  EXPECT_THROW(EncodePngWith(RgbaBitmap(2, 2), PngChannels::Rgba, {{PngFilter::Up}, 1, 1, 1, 13}),
               std::invalid_argument);
}

}  // namespace
