#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "picture/pictures.h"
#include "ui/picturebox.h"
#include "tests/support/support.h"
#include "tests/support/qt_application.h"

namespace {

const auto* const kQt = AddQtApplication<QApplication>("ui_tests");

constexpr Colour kBox = RGB(255, 0, 255);

// A picture whose pixels are given row by row as grey levels (red = green = blue).
Picture Greys(int w, int h, std::initializer_list<int> levels) {
  Surface s(w, h);
  int i = 0;
  for (int level : levels) {
    const auto g = static_cast<std::uint8_t>(level);
    s.SetPixel(i % w, i / w, RGB(g, g, g));
    ++i;
  }
  return Picture::FromBitmap(std::move(s));
}

std::vector<int> RedRow(const Surface& s, int y) {
  std::vector<int> out;
  for (int x = 0; x < s.Width(); ++x) {
    const std::int32_t c = s.Point(x, y);
    out.push_back(static_cast<Colour>(c) == kBox ? -1 : RedOf(static_cast<Colour>(c)));
  }
  return out;
}

struct ScaleCase {
  const char* what;
  Picture picture;
  int destW, destH;
  int srcX, srcY, srcW, srcH;
  std::vector<std::vector<int>> rows;  // expected red levels; -1 = the box's own colour kept
};

TEST(PaintPicture, ShrinkingAveragesEnlargingRepeatsAndThePictureEdgeIsNeverCrossed) {
  const Picture quad =
      Greys(4, 4, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150});
  const ScaleCase cases[] = {
      {"2x2 checker to one pixel: the average",
       Greys(2, 2, {0, 255, 255, 0}),
       1,
       1,
       0,
       0,
       2,
       2,
       {{128}}},
      {"4 to 2: pairs averaged", Greys(4, 1, {0, 100, 200, 40}), 2, 1, 0, 0, 4, 1, {{50, 120}}},
      {"3 to 2: the middle pixel shared by halves",
       Greys(3, 1, {0, 90, 180}),
       2,
       1,
       0,
       0,
       3,
       1,
       {{30, 150}}},
      {"2 to 5: blocks of whole pixels, no blending",
       Greys(2, 1, {10, 200}),
       5,
       1,
       0,
       0,
       2,
       1,
       {{10, 10, 200, 200, 200}}},
      {"same size: an exact copy", Greys(3, 1, {7, 8, 9}), 3, 1, 0, 0, 3, 1, {{7, 8, 9}}},
      {"crop past the right and bottom edge: the rest keeps the box",
       quad,
       4,
       4,
       2,
       2,
       4,
       4,
       {{100, 110, -1, -1}, {140, 150, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"crop from before the left and top edge",
       quad,
       3,
       3,
       -1,
       -1,
       3,
       3,
       {{-1, -1, -1}, {-1, 0, 10}, {-1, 40, 50}}},
      {"shrink of a rectangle twice the picture: the outside half keeps the box",
       quad,
       2,
       2,
       0,
       0,
       8,
       8,
       {{75, -1}, {-1, -1}}},
      // A destination pixel that covers the picture's edge mixes the inside average with the box
      // by the share inside: x in [3, 6) is one third inside (pixel 3, levels 30 70 110 averaged
      // over rows 0-2 = 70), so red = 70/3 + 255 * 2/3 = 193, blue likewise, green 70/3 = 23.
      {"a pixel across the edge mixes in by its covered share", quad, 2, 1, 0, 0, 6, 3, {{50, -2}}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    Surface box(c.destW, c.destH, kBox);
    PaintPicture(box, c.picture, 0, 0, c.destW, c.destH, c.srcX, c.srcY, c.srcW, c.srcH);
    for (int y = 0; y < c.destH; ++y) {
      const auto row = c.rows[static_cast<std::size_t>(y)];
      if (std::find(row.begin(), row.end(), -2) != row.end()) {
        EXPECT_EQ(RedRow(box, y)[0], row[0]);
        EXPECT_EQ(static_cast<Colour>(box.Point(1, y)), RGB(193, 23, 193));
      } else {
        EXPECT_EQ(RedRow(box, y), row) << "row " << y;
      }
    }
  }
}

TEST(PaintPicture, EnlargingToTheMaskEditorsViewKeepsEveryPixelABlock) {
  // 16 pixels onto 321: every view pixel is exactly the source pixel under its centre.
  Surface src(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      src.SetPixel(x, y,
                   RGB(static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 9));
  const Picture p = Picture::FromBitmap(src);
  Surface view(321, 321, kBox);
  PaintPicture(view, p, 0, 0, 321, 321, 0, 0, 16, 16);
  int wrong = 0;
  for (int y = 0; y < 321; ++y)
    for (int x = 0; x < 321; ++x)
      if (view.Point(x, y) != src.Point((2 * x + 1) * 16 / 642, (2 * y + 1) * 16 / 642)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST(PaintPicture, OpacityMasksAndRasterOperations) {
  // Opacity 0, 128 and 255 over the box colour.
  Surface bits(3, 1, RGB(0, 0, 0));
  const Picture alpha = Picture::FromBitmap(bits, 3, 1, {0, 128, 255});
  Surface box(3, 1, RGB(200, 100, 50));
  PaintPicture(box, alpha, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(static_cast<Colour>(box.Point(0, 0)), RGB(200, 100, 50));
  EXPECT_EQ(static_cast<Colour>(box.Point(1, 0)), RGB(100, 50, 25));
  EXPECT_EQ(static_cast<Colour>(box.Point(2, 0)), RGB(0, 0, 0));

  // An icon: white mask pixels are transparent.
  Icon icon;
  icon.colour = Surface(2, 1, RGB(10, 20, 30));
  icon.mask = Surface(2, 1, RGB(0, 0, 0));
  icon.mask.SetPixel(1, 0, RGB(255, 255, 255));
  Surface iconBox(2, 1, kBox);
  PaintPicture(iconBox, Picture::FromIcon(icon), 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(static_cast<Colour>(iconBox.Point(0, 0)), RGB(10, 20, 30));
  EXPECT_EQ(static_cast<Colour>(iconBox.Point(1, 0)), kBox);

  // The raster operation combines source and box.
  const Picture solid = Picture::FromBitmap(Surface(1, 1, RGB(0x0F, 0xF0, 0x33)));
  struct {
    std::uint32_t rop;
    Colour expected;
  } rops[] = {{RasterOp::kSrcCopy, RGB(0x0F, 0xF0, 0x33)},
              {RasterOp::kSrcAnd, RGB(0x0F & 0xAA, 0xF0 & 0xAA, 0x33 & 0xAA)},
              {RasterOp::kSrcInvert, RGB(0x0F ^ 0xAA, 0xF0 ^ 0xAA, 0x33 ^ 0xAA)},
              {RasterOp::kSrcPaint, RGB(0x0F | 0xAA, 0xF0 | 0xAA, 0x33 | 0xAA)}};
  for (const auto& r : rops) {
    Surface one(1, 1, RGB(0xAA, 0xAA, 0xAA));
    PaintPicture(one, solid, 0, 0, 1, 1, 0, 0, 1, 1, r.rop);
    EXPECT_EQ(static_cast<Colour>(one.Point(0, 0)), r.expected) << std::hex << r.rop;
  }
}

TEST(PaintPicture, AMetafilePieceLandsWhereTheWholeDrawingPutsIt) {
  // Crop coordinates are natural pixels for metafiles too: the piece at (100, 10) drawn 1:1 is
  // the same area of the whole drawing, and drawn twice as large it is that area enlarged.
  const Picture p = LoadPicture(Fixture("metafiles/shapes.wmf"));
  Surface whole(200, 120, RGB(255, 255, 255));
  PaintPicture(whole, p, 0, 0, 200, 120, 0, 0, 200, 120);
  Surface piece(60, 50, RGB(255, 255, 255));
  PaintPicture(piece, p, 0, 0, 60, 50, 100, 10, 60, 50);
  Surface large(120, 100, RGB(255, 255, 255));
  PaintPicture(large, p, 0, 0, 120, 100, 100, 10, 60, 50);
  auto distance = [](Colour u, Colour v) {
    return std::abs(RedOf(u) - RedOf(v)) + std::abs(GreenOf(u) - GreenOf(v)) +
           std::abs(BlueOf(u) - BlueOf(v));
  };
  int off = 0;
  double largeSum = 0, shiftedSum = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const auto a = static_cast<Colour>(whole.Point(100 + x, 10 + y));
      off += distance(a, static_cast<Colour>(piece.Point(x, y))) > 96;
      // The enlarged piece, each 2 x 2 block averaged, against the whole drawing's pixel; and,
      // to show the measure sees a misplacement, against the pixel one to the right.
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const auto c = static_cast<Colour>(large.Point(2 * x + k % 2, 2 * y + k / 2));
        r += RedOf(c), g += GreenOf(c), b += BlueOf(c);
      }
      const Colour mean = RGB(static_cast<std::uint8_t>(r / 4), static_cast<std::uint8_t>(g / 4),
                              static_cast<std::uint8_t>(b / 4));
      largeSum += distance(a, mean);
      shiftedSum += distance(static_cast<Colour>(whole.Point(101 + x, 10 + y)), mean);
    }
  // Only anti-aliased edge pixels may differ.
  EXPECT_LE(off, 3);
  const double largeMean = largeSum / (3 * 60 * 50), shiftedMean = shiftedSum / (3 * 60 * 50);
  std::printf("enlarged piece: mean difference %.2f per channel (one pixel off: %.2f)\n", largeMean,
              shiftedMean);
  EXPECT_LE(largeMean, 1.0);
  EXPECT_GT(shiftedMean, 1.0);
  // The green square (x 110..180, y 20..100) is in the piece, solid inside.
  EXPECT_EQ(static_cast<Colour>(piece.Point(40, 40)), RGB(0, 0xA0, 0));
}

// ---------------------------------------------------------------------------------------------

TEST(PictureBox, DrawsLinesBoxesAndPicturesIntoItsPersistentImage) {
  PictureBox box;
  box.SetBackColor(RGB(0, 0, 0));
  box.SetSize(8, 6);
  ASSERT_EQ(box.hDC().Width(), 8);
  ASSERT_EQ(box.hDC().Height(), 6);
  box.Cls();
  const Colour red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
  box.Line(0, 0, 4, 0, red);  // the end point is not drawn
  box.Line(1, 2, 3, 4, green, PictureBox::LineStyle::Box);
  box.Line(6, 5, 5, 4, blue, PictureBox::LineStyle::FilledBox);
  const char* expected[] = {"RRRR....", "........", ".GGG....", ".G.G....", ".GGG.BB.", ".....BB."};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const char e = expected[y][x];
      const Colour want = e == 'R' ? red : e == 'G' ? green : e == 'B' ? blue : RGB(0, 0, 0);
      EXPECT_EQ(static_cast<Colour>(box.Point(x, y)), want) << x << "," << y;
    }
  EXPECT_EQ(box.Point(8, 0), -1);
  EXPECT_EQ(box.Point(0, -1), -1);

  // The image is a bitmap picture of the surface, and the widget shows exactly that.
  const Picture image = box.Image();
  ASSERT_EQ(image.Type(), Picture::Kind::Bitmap);
  EXPECT_EQ(*image.Bitmap(), box.hDC());
  const QImage shown = box.grab().toImage();
  EXPECT_EQ(shown.pixelColor(1, 3), QColor(0, 255, 0));
  EXPECT_EQ(shown.pixelColor(5, 4), QColor(0, 0, 255));
  // Drawing straight into the surface shows once the box is refreshed.
  box.hDC().SetPixel(7, 0, red);
  box.Refresh();
  EXPECT_EQ(box.grab().toImage().pixelColor(7, 0), QColor(255, 0, 0));

  // Growing keeps what was drawn and fills the new part with the background.
  box.SetBackColor(RGB(9, 9, 9));
  box.SetSize(10, 7);
  EXPECT_EQ(static_cast<Colour>(box.Point(0, 0)), red);
  EXPECT_EQ(static_cast<Colour>(box.Point(9, 6)), RGB(9, 9, 9));

  // Setting a picture clears to the background and draws it at its natural size at (0, 0).
  box.SetPicture(Greys(2, 2, {1, 2, 3, 4}));
  EXPECT_EQ(static_cast<Colour>(box.Point(1, 1)), RGB(4, 4, 4));
  EXPECT_EQ(static_cast<Colour>(box.Point(2, 0)), RGB(9, 9, 9));
  EXPECT_EQ(box.Picture().Type(), Picture::Kind::Bitmap);
  box.SetAutoSize(true);
  box.SetPicture(Greys(3, 2, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(box.hDC().Width(), 3);
  EXPECT_EQ(box.hDC().Height(), 2);
}

}  // namespace
