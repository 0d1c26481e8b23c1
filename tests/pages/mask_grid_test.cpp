// The mask editor's image operations on plain surfaces: the view's layout, the colour scan that
// both the colour mode and the automatic mask run, and the cell under a click.
#include <gtest/gtest.h>

#include "pages/MskColorGrid.h"
#include "tests/pages/pixels.h"

using namespace MaskGrid;

namespace {

constexpr Colour kWhite = RGB(255, 255, 255);
constexpr Colour kRed = RGB(200, 0, 0);
constexpr Colour kBlack = RGB(0, 0, 0);

// A picture where every pixel has a colour of its own, none of them the grid's or the mark's.
Surface Distinct(int size) {
  Surface s(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      s.SetPixel(x, y,
                 RGB(static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 5), 200));
  }
  return s;
}

// White with a red column at x = 3 that cuts the picture in two, a lone red pixel, two black
// pixels, a pixel already in the mark colour and one in the grid colour.
Surface Scene(int size) {
  Surface s(size, size, kWhite);
  for (int y = 0; y < size; ++y) s.SetPixel(3, y, kRed);
  s.SetPixel(9, 11, kRed);
  s.SetPixel(12, 2, kBlack);
  s.SetPixel(14, 9, kBlack);
  s.SetPixel(6, 6, kMarkColour);
  s.SetPixel(8, 4, kGridColour);
  return s;
}

struct Editor {
  Geometry g;
  Surface view;
  Surface small;
};

Editor Open(const Surface& picture) {
  Editor e{GeometryFor(picture.Width(), picture.Width()), Surface(), picture};
  e.view.SetBackColour(RGB(240, 240, 240));
  DrawView(e.view, Picture::FromBitmap(picture), e.g);
  return e;
}

}  // namespace

TEST(MaskGrid, GeometryForEachIconSize) {
  struct Case {
    int size, view, step;
    float cellWidth;
    int cellSize;
  };
  for (const Case c : {Case{16, 321, 20, 20.0625f, 20}, Case{32, 321, 10, 10.03125f, 10},
                       Case{48, 336, 7, 7.0f, 7}}) {
    SCOPED_TRACE(c.size);
    const Geometry g = GeometryFor(c.size, c.size);
    EXPECT_EQ(g.viewSize, c.view);
    EXPECT_EQ(g.step, c.step);
    EXPECT_FLOAT_EQ(g.cellWidth, c.cellWidth);
    EXPECT_EQ(g.cellSize, c.cellSize);
  }
  EXPECT_THROW(GeometryFor(0, 32), std::invalid_argument);
  EXPECT_THROW(GeometryFor(32, 0), std::invalid_argument);

  // An editor opened without a picture has no layout: nothing is drawn, marked or hit.
  const Geometry none;
  Surface view(4, 4, kWhite), small(2, 2, kWhite);
  const Surface before = view;
  DrawView(view, Picture::FromBitmap(small), none);
  EXPECT_EQ(MarkColour(view, small, none, static_cast<std::int32_t>(kWhite)), 0);
  EXPECT_EQ(CellAt(none, 1, 1), std::nullopt);
  EXPECT_EQ(view, before);
}

TEST(MaskGrid, ViewShowsEveryPixelAtItsSamplePointUnderTheGrid) {
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    const Surface picture = Distinct(size);
    const Editor e = Open(picture);
    ASSERT_EQ(e.view.Width(), e.g.viewSize);
    ASSERT_EQ(e.view.Height(), e.g.viewSize);
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        ASSERT_EQ(e.view.Point(i * e.g.step + 1, j * e.g.step + 1), picture.Point(i, j))
            << i << "," << j;
      }
    }
    int lines = 0;
    for (int x = 0; x < e.g.viewSize; x += e.g.step, ++lines) {
      for (int y = 0; y < e.g.viewSize; ++y) {
        ASSERT_EQ(e.view.Point(x, y), static_cast<std::int32_t>(kGridColour)) << x << "," << y;
        ASSERT_EQ(e.view.Point(y, x), static_cast<std::int32_t>(kGridColour)) << y << "," << x;
      }
    }
    EXPECT_EQ(lines, size == 48 ? 48 : size + 1);  // at 48 the last line falls just outside
  }
  // 48-pixel cells divide the view exactly: every pixel of a cell off the lines is its pixel.
  const Surface picture = Distinct(48);
  const Editor e = Open(picture);
  for (int y = 0; y < 336; ++y) {
    for (int x = 0; x < 336; ++x) {
      if (x % 7 == 0 || y % 7 == 0) continue;
      ASSERT_EQ(e.view.Point(x, y), picture.Point(x / 7, y / 7)) << x << "," << y;
    }
  }
}

TEST(MaskGrid, MarkingFillsOutlinesAndSetsThePixel) {
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    Editor e = Open(Scene(size));
    const int x = 2 * e.g.step, y = 5 * e.g.step;
    MarkCell(e.view, e.small, e.g, x, y);
    MarkCell(e.view, e.small, e.g, x, y);  // not a toggle: still marked
    EXPECT_EQ(e.small.Point(2, 5), static_cast<std::int32_t>(kMarkColour));
    EXPECT_EQ(PixelsOf(e.small, kMarkColour), (Pixels{{2, 5}, {6, 6}}));
    const int edge = x + e.g.step;  // the next grid line becomes the outline
    for (int k = 0; k <= e.g.step; ++k) {
      EXPECT_EQ(e.view.Point(x + k, y), static_cast<std::int32_t>(kOutlineColour));
      EXPECT_EQ(e.view.Point(edge, y + k), static_cast<std::int32_t>(kOutlineColour));
    }
    EXPECT_EQ(e.view.Point(x + 1, y + 1), static_cast<std::int32_t>(kMarkColour));
    EXPECT_EQ(e.view.Point(edge - 1, edge - x + y - 1), static_cast<std::int32_t>(kMarkColour));
  }
  // The cell past the last line of a 16-pixel view paints only that line and no pixel.
  Editor e = Open(Scene(16));
  const Surface before = e.small;
  Surface expectedView = e.view;
  expectedView.FillRect(320, 40, 1, 21, kOutlineColour);
  MarkCell(e.view, e.small, e.g, 320, 40);
  EXPECT_EQ(e.small, before);
  EXPECT_EQ(e.view, expectedView);
}

// The scan of the colour mode and the automatic mask, for each icon size.
struct ScanCase {
  const char* name;
  // Where the user picks, as a picture pixel whose cell's sample point is read; {-1, -1} picks a
  // grid line instead. The automatic mask picks the top-left cell, (0, 0).
  int pickX, pickY;
  bool markFirst;     // mark the cell of (12, 2) first and pick its black outline
  bool picksNothing;  // the picked colour is the grid's: nothing is marked
  Pixels expected;    // the pixels in the mark colour afterwards (before the pick: (6, 6))
};

Pixels Column3(int size) {
  Pixels p;
  for (int y = 0; y < size; ++y) p.insert({3, y});
  return p;
}

class MaskScan : public ::testing::TestWithParam<int> {};

TEST_P(MaskScan, MarksEveryCellOfThePickedColourAndTheMarkedOnes) {
  const int size = GetParam();
  Pixels red = Column3(size);
  red.insert({9, 11});
  red.insert({6, 6});
  Pixels white;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) white.insert({x, y});
  }
  for (const auto& p : Column3(size)) white.erase(p);
  for (const auto& p : Pixels{{9, 11}, {12, 2}, {14, 9}, {8, 4}}) white.erase(p);

  const ScanCase cases[] = {
      {"ColourModeOnRed", 3, 7, false, false, red},
      // Both white halves, connected to the corner or not, and the pixel already marked.
      {"AutomaticMaskFromTheCorner", 0, 0, false, false, white},
      {"ColourModeOnTheGridColour", 8, 4, false, true, {{6, 6}}},
      {"ClickOnAGridLine", -1, -1, false, true, {{6, 6}}},
      // The outline of a marked cell is black: every black pixel is taken, and the marked ones.
      {"ColourModeOnAnOutlinePicksBlack", 12, 2, true, false, {{12, 2}, {14, 9}, {6, 6}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = Open(Scene(size));
    int x = c.pickX * e.g.step + 1, y = c.pickY * e.g.step + 1;
    if (c.pickX < 0) x = y = 2 * e.g.step;
    if (c.markFirst) {
      MarkCell(e.view, e.small, e.g, 12 * e.g.step, 2 * e.g.step);
      x = 12 * e.g.step;  // its left outline
    }
    const Surface view = e.view;
    const auto picked = PickColour(e.view, x, y);
    ASSERT_EQ(picked.has_value(), !c.picksNothing);
    if (!picked) {
      EXPECT_EQ(e.view, view);
      continue;
    }
    const int marked = MarkColour(e.view, e.small, e.g, *picked);
    EXPECT_EQ(PixelsOf(e.small, kMarkColour), c.expected);
    EXPECT_EQ(marked, static_cast<int>(c.expected.size()));
    // Every marked cell shows the mark inside and a black outline in the view.
    for (const auto& [px, py] : c.expected) {
      const int ox = px * e.g.step, oy = py * e.g.step;
      EXPECT_EQ(e.view.Point(ox + 1, oy + 1), static_cast<std::int32_t>(kMarkColour));
      EXPECT_EQ(e.view.Point(ox, oy + 1), static_cast<std::int32_t>(kOutlineColour));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(IconSizes, MaskScan, ::testing::Values(16, 32, 48));

TEST(MaskGrid, CellUnderAClick) {
  struct Case {
    int size;
    float x, y;
    std::optional<Cell> cell;
  };
  const Case
      cases[] =
          {
              {16, 0, 0, Cell{0, 0}},
              {16, 19.9f, 20, Cell{0, 20}},  // a grid line belongs to the cell right of or below it
              {16, 20, 0.5f, Cell{20, 0}},
              {16, 320, 320, Cell{320, 320}},  // the last line: the cell beyond the picture
              {32, 10, 319.5f, Cell{10, 310}},
              {48, 335, 6.99f, Cell{329, 0}},
              {48, 7, 7, Cell{7, 7}},
              {16, -1, 5, std::nullopt},
          };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << ": " << c.x << "," << c.y);
    EXPECT_EQ(CellAt(GeometryFor(c.size, c.size), c.x, c.y), c.cell);
  }
}
