// Rendering a picture into an icon-sized image: scale mode stretches the whole picture from its
// natural size, crop mode copies source pixels exactly, and whatever the picture does not cover
// stays black.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "convert/convert.h"
#include "tests/support/support.h"
#include "tests/support/qt_application.h"

namespace {

// Metafiles with text draw through Qt's font system, which needs a GUI application.
const auto* const kQt = AddQtApplication<QGuiApplication>("convert_tests");

Colour At(const Surface& s, int x, int y) { return static_cast<Colour>(s.Point(x, y)); }

// A picture of uniform blocks: block (bx, by) has a colour of its own.
Colour BlockColour(int bx, int by) {
  return RGB(static_cast<std::uint8_t>(20 + bx * 4), static_cast<std::uint8_t>(30 + by * 4), 200);
}
Surface Blocks(int width, int height, int blockWidth, int blockHeight) {
  Surface s(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s.SetPixel(x, y, BlockColour(x / blockWidth, y / blockHeight));
  }
  return s;
}

TEST(RenderPicture, ScaleModeStretchesTheWholePictureEachWayIndependently) {
  struct Case {
    int sourceWidth, sourceHeight, size;
  };
  // Wider, taller, square and enlarged sources; each side divides evenly so every icon pixel
  // covers exactly one uniform block (or lies inside one enlarged source pixel).
  const Case cases[] = {{192, 96, 32},  {96, 192, 32}, {48, 48, 48},
                        {480, 160, 16}, {16, 8, 48},   {4, 12, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                 std::to_string(c.size));
    const bool shrinkX = c.sourceWidth >= c.size, shrinkY = c.sourceHeight >= c.size;
    const int blockWidth = shrinkX ? c.sourceWidth / c.size : 1;
    const int blockHeight = shrinkY ? c.sourceHeight / c.size : 1;
    const Picture picture =
        Picture::FromBitmap(Blocks(c.sourceWidth, c.sourceHeight, blockWidth, blockHeight));
    const Surface image = RenderPicture(picture, {c.size, c.size, RenderMode::Scale, 0, 0});
    ASSERT_EQ(image.Width(), c.size);
    ASSERT_EQ(image.Height(), c.size);
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        const int bx = shrinkX ? x : x * c.sourceWidth / c.size;
        const int by = shrinkY ? y : y * c.sourceHeight / c.size;
        ASSERT_EQ(At(image, x, y), BlockColour(bx, by)) << "at " << x << "," << y;
      }
    }
  }
}

TEST(RenderPicture, ScaleModeWorksFromTheNaturalSizeOfAReducedDecode) {
  // A picture decoded at half size keeps its natural size; it must render like the full one.
  const Picture full = Picture::FromBitmap(Blocks(192, 96, 12, 6));
  const Picture reduced = Picture::FromBitmap(Blocks(96, 48, 6, 3), 192, 96);
  const RenderRequest request{16, 16, RenderMode::Scale, 0, 0};
  EXPECT_EQ(RenderPicture(reduced, request), RenderPicture(full, request));
}

// The mean over the three channels of |a - b|.
double MeanDifference(const Surface& a, const Surface& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const Colour p = At(a, x, y), q = At(b, x, y);
      sum += std::abs(RedOf(p) - RedOf(q)) + std::abs(GreenOf(p) - GreenOf(q)) +
             std::abs(BlueOf(p) - BlueOf(q));
    }
  }
  return sum / (3.0 * a.Width() * a.Height());
}

// Each icon pixel as the exact average of the source area it covers, fractions included.
Surface AreaAverage(const Surface& source, int width, int height) {
  Surface out(width, height);
  const double fx = static_cast<double>(source.Width()) / width;
  const double fy = static_cast<double>(source.Height()) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r = 0, g = 0, b = 0, area = 0;
      for (int sy = static_cast<int>(y * fy); sy < std::ceil((y + 1) * fy); ++sy) {
        const double wy = std::min(sy + 1.0, (y + 1) * fy) - std::max<double>(sy, y * fy);
        for (int sx = static_cast<int>(x * fx); sx < std::ceil((x + 1) * fx); ++sx) {
          const double w = wy * (std::min(sx + 1.0, (x + 1) * fx) - std::max<double>(sx, x * fx));
          const Colour p = At(source, sx, sy);
          r += w * RedOf(p);
          g += w * GreenOf(p);
          b += w * BlueOf(p);
          area += w;
        }
      }
      out.SetPixel(x, y,
                   RGB(static_cast<std::uint8_t>(std::lround(r / area)),
                       static_cast<std::uint8_t>(std::lround(g / area)),
                       static_cast<std::uint8_t>(std::lround(b / area))));
    }
  }
  return out;
}

TEST(RenderPicture, TheWideRoseIsSqueezedIntoTheSquare) {
  // 200 x 100 into 32 x 32: 6.25 source pixels a column, 3.125 a row. Any letterboxing,
  // centring or cropping to keep the aspect would be far from the area average.
  const std::string path = Fixture("pictures/rose_200x100.bmp");
  const Surface image = RenderPictureFile(path, {32, 32, RenderMode::Scale, 0, 0});
  const Surface expected = AreaAverage(ReadWithQt(path), 32, 32);
  EXPECT_LT(MeanDifference(image, expected), 3.0);
  // The same picture kept at its aspect would leave black bands above and below.
  const Surface keptAspect = AreaAverage(ReadWithQt(path), 32, 16);
  Surface letterboxed(32, 32);
  letterboxed.BitBlt(0, 8, 32, 16, keptAspect, 0, 0);
  EXPECT_GT(MeanDifference(letterboxed, expected), 3 * MeanDifference(image, expected));
}

TEST(RenderPicture, CropModeCopiesSourcePixelsAndLeavesBlackPastTheEdge) {
  struct Case {
    const char* fixture;
    int size, left, top;
  };
  const Case cases[] = {
      {"pictures/rose_200x100.bmp", 32, 0, 0},     // the top-left piece, as before any crop
      {"pictures/rose_200x100.bmp", 48, 77, 31},   // inside
      {"pictures/rose_200x100.bmp", 48, 170, 80},  // past the right and the bottom edge
      {"pictures/rose_200x100.bmp", 16, 200, 0},   // wholly past the right edge
      {"pictures/rose_4bit.bmp", 48, 30, 10},      // a 70 x 46 picture, past both edges
      {"pictures/photo_400x300.jpg", 48, 301, 140}, {"pictures/logo.png", 32, 300, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.size) + " at " +
                 std::to_string(c.left) + "," + std::to_string(c.top));
    const Surface source = ReadWithQt(Fixture(c.fixture));
    const Surface image =
        RenderPictureFile(Fixture(c.fixture), {c.size, c.size, RenderMode::Crop, c.left, c.top});
    ASSERT_EQ(image.Width(), c.size);
    ASSERT_EQ(image.Height(), c.size);
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        const std::int32_t inSource = source.Point(c.left + x, c.top + y);
        const Colour expected = inSource < 0 ? RGB(0, 0, 0) : static_cast<Colour>(inSource);
        ASSERT_EQ(At(image, x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

TEST(RenderPicture, TransparentSourcePixelsStayBlack) {
  const std::string path = Fixture("pictures/circle_transparent.gif");
  const QImage source = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(source.isNull());
  const Surface image = RenderPictureFile(path, {48, 48, RenderMode::Crop, 8, 8});
  int transparent = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const QRgb p = source.pixel(x + 8, y + 8);
      if (qAlpha(p) == 0) {
        ++transparent;
        ASSERT_EQ(At(image, x, y), RGB(0, 0, 0)) << "at " << x << "," << y;
      } else {
        ASSERT_EQ(At(image, x, y),
                  RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                      static_cast<std::uint8_t>(qBlue(p))));
      }
    }
  }
  EXPECT_GT(transparent, 0) << "the fixture should have transparent pixels in this piece";
}

TEST(RenderPicture, EveryFixtureRendersAndTheLoadHintCostsNoQuality) {
  // The hint lets a JPEG decode at a reduced scale; the icon must look the same as one made
  // from the full decode.
  const char* fixtures[] = {"pictures/circle_transparent.gif",
                            "pictures/grey150_border.bmp",
                            "pictures/logo.png",
                            "pictures/photo_400x300.jpg",
                            "pictures/rose.jpg",
                            "pictures/rose_1bit.bmp",
                            "pictures/rose_200x100.dib",
                            "pictures/rose_4bit.bmp",
                            "pictures/rose_8bit.bmp",
                            "pictures/rose_progressive.jpg",
                            "metafiles/badge.emf",
                            "metafiles/badge.wmf",
                            "metafiles/shapes.emf",
                            "metafiles/shapes.wmf"};
  for (const char* fixture : fixtures) {
    for (int size : {16, 32, 48}) {
      SCOPED_TRACE(std::string(fixture) + " at " + std::to_string(size));
      const RenderRequest request{size, size, RenderMode::Scale, 0, 0};
      const Surface hinted = RenderPictureFile(Fixture(fixture), request);
      const Surface full = RenderPicture(LoadPicture(Fixture(fixture)), request);
      ASSERT_EQ(hinted.Width(), size);
      ASSERT_EQ(hinted.Height(), size);
      EXPECT_LT(MeanDifference(hinted, full), 2.0);
      const auto pixels = hinted.Pixels();
      EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](Colour c) { return c != 0; }))
          << "nothing was drawn";
    }
  }
}

TEST(RenderPicture, RequestsAndFailures) {
  const Picture picture = Picture::FromBitmap(Surface(10, 10, RGB(1, 2, 3)));
  // A size never set is 32.
  const Surface unset = RenderPicture(picture, {0, 0, RenderMode::Scale, 0, 0});
  EXPECT_EQ(unset.Width(), 32);
  EXPECT_EQ(unset.Height(), 32);
  EXPECT_EQ(At(unset, 31, 31), RGB(1, 2, 3));
  // No picture: the cleared image.
  const Surface nothing = RenderPicture(Picture(), {16, 16, RenderMode::Scale, 0, 0});
  EXPECT_TRUE(std::ranges::equal(nothing.Pixels(), Surface(16, 16, RGB(0, 0, 0)).Pixels()));
  // An icon image is at most 255 pixels a side.
  EXPECT_THROW(RenderPicture(picture, {256, 16, RenderMode::Scale, 0, 0}), ConvertError);
  EXPECT_THROW(RenderPicture(picture, {16, -1, RenderMode::Crop, 0, 0}), ConvertError);
  // Scale mode asks the loader for the icon size; crop mode needs every pixel.
  EXPECT_EQ(LoadHintFor({48, 48, RenderMode::Scale, 0, 0}).drawWidth, 48);
  EXPECT_EQ(LoadHintFor({48, 48, RenderMode::Crop, 5, 5}).drawWidth, 0);
  // A picture that cannot be loaded says which file.
  ScratchFolder scratch;
  const std::string missing = scratch / "no-such-picture.jpg";
  try {
    RenderPictureFile(missing, {});
    ADD_FAILURE() << "a missing picture rendered";
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-picture.jpg"), std::string::npos) << e.what();
  }
}

}  // namespace
