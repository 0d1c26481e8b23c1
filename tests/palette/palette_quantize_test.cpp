// Colour tables chosen for a picture, and the reduction of a picture to a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "palette/quantize.h"

namespace {

RgbaBitmap Filled(int w, int h, std::initializer_list<Colour> colours) {
  RgbaBitmap image(w, h);
  std::size_t k = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4, ++k) {
    const Colour c = *(colours.begin() + static_cast<std::ptrdiff_t>(k % colours.size()));
    image.pixels[i] = RedOf(c), image.pixels[i + 1] = GreenOf(c), image.pixels[i + 2] = BlueOf(c);
    image.pixels[i + 3] = 255;
  }
  return image;
}

TEST(AdaptiveTable, KeepsAFewColoursExactlyAndBlackFirst) {
  const RgbaBitmap image =
      Filled(8, 8, {RGB(250, 240, 230), RGB(10, 120, 200), RGB(0, 0, 0), RGB(200, 30, 40)});
  const std::vector<Colour> table = AdaptiveTable(image, 4, 128);
  ASSERT_EQ(table.size(), 16U);
  EXPECT_EQ(table[0], RGB(0, 0, 0));
  for (Colour c : {RGB(250, 240, 230), RGB(10, 120, 200), RGB(200, 30, 40)})
    EXPECT_NE(std::find(table.begin(), table.end(), c), table.end()) << std::hex << c;
  // Two colours: black and the picture's one other colour, whatever the order of the pixels.
  const std::vector<Colour> two = AdaptiveTable(Filled(4, 4, {RGB(255, 255, 255)}), 1, 128);
  EXPECT_EQ(two, (std::vector<Colour>{RGB(0, 0, 0), RGB(255, 255, 255)}));
}

TEST(AdaptiveTable, SpreadsOverAManyColouredPictureAndIgnoresTransparentPixels) {
  std::mt19937 random(3);
  RgbaBitmap image(64, 64);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<std::uint8_t>(random());
    image.pixels[i + 3] = 255;
  }
  // A transparent half painted a colour of its own, which must not win an entry.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = image.At(x, y);
      p[0] = 1, p[1] = 254, p[2] = 1, p[3] = 0;
    }
  const std::vector<Colour> table = AdaptiveTable(image, 8, 128);
  EXPECT_EQ(table[0], RGB(0, 0, 0));
  EXPECT_EQ(std::set<Colour>(table.begin(), table.end()).size(), 256U);
  EXPECT_EQ(std::find(table.begin(), table.end(), RGB(1, 254, 1)), table.end());
  // The mean error after reduction is far below that of a random pick.
  const std::vector<std::uint8_t> indices = MapToTable(image, table, DitherMode::None, 128);
  double error = 0;
  int counted = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 64; ++x, ++counted) {
      const Colour c = table[indices[static_cast<std::size_t>(y) * 64 + x]];
      const std::uint8_t* p = image.At(x, y);
      error += std::abs(p[0] - RedOf(c)) + std::abs(p[1] - GreenOf(c)) + std::abs(p[2] - BlueOf(c));
    }
  EXPECT_LT(error / counted, 60.0);
}

TEST(MapToTable, DitheringKeepsTheMeanAndMaskedPixelsAreBlack) {
  const std::vector<Colour> blackWhite = StandardTable(1);
  ASSERT_EQ(blackWhite, (std::vector<Colour>{RGB(0, 0, 0), RGB(255, 255, 255)}));
  RgbaBitmap grey = Filled(32, 32, {RGB(96, 96, 96)});
  const auto plain = MapToTable(grey, blackWhite, DitherMode::None, 128);
  EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](std::uint8_t i) { return i == 0; }));
  const auto dithered = MapToTable(grey, blackWhite, DitherMode::FloydSteinberg, 128);
  const double white = static_cast<double>(std::count(dithered.begin(), dithered.end(), 1));
  EXPECT_NEAR(white / static_cast<double>(dithered.size()), 96.0 / 255.0, 0.03);

  // A masked pixel takes the black entry wherever black stands in the table.
  grey.At(3, 0)[3] = 0;
  const std::vector<Colour> table = {RGB(255, 255, 255), RGB(96, 96, 96), RGB(0, 0, 0)};
  const auto indices = MapToTable(grey, table, DitherMode::FloydSteinberg, 128);
  EXPECT_EQ(indices[3], 2);
  EXPECT_EQ(indices[4], 1);
}

TEST(StandardTables, AreTheClassicSets) {
  const std::vector<Colour> sixteen = StandardTable(4);
  ASSERT_EQ(sixteen.size(), 16U);
  EXPECT_EQ(sixteen[0], RGB(0, 0, 0));
  EXPECT_EQ(sixteen[9], RGB(255, 0, 0));
  EXPECT_EQ(sixteen[15], RGB(255, 255, 255));
  // The wizard's tables: the halftone palette's first entries, dark red second.
  EXPECT_EQ(HalftoneTable(1), (std::vector<Colour>{RGB(0, 0, 0), RGB(128, 0, 0)}));
  EXPECT_EQ(HalftoneTable(8).size(), 256U);
}

}  // namespace
