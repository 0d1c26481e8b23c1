#include "pages/MskColorGrid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "picture/pictures.h"

namespace MaskGrid {

namespace {

// The view of 16- and 32-pixel icons; its width also sets how view pixels map back to the picture.
constexpr int kSmallView = 321;
// 48-pixel icons get a larger view whose 7-pixel cells divide it exactly.
constexpr int kLargeView = 336;
constexpr int kLargeStep = 7;

int Rounded(float value) { return static_cast<int>(std::lround(value)); }

void FillBox(Surface& s, int left, int top, int right, int bottom, Colour colour) {
  s.FillRect(left, top, right - left + 1, bottom - top + 1, colour);
}

void OutlineBox(Surface& s, int left, int top, int right, int bottom, Colour colour) {
  FillBox(s, left, top, right, top, colour);
  FillBox(s, left, bottom, right, bottom, colour);
  FillBox(s, left, top, left, bottom, colour);
  FillBox(s, right, top, right, bottom, colour);
}

}  // namespace

Geometry GeometryFor(int iconSize, int pictureWidth) {
  if (iconSize <= 0 || pictureWidth <= 0) {
    throw std::invalid_argument("the mask editor needs a picture of at least one pixel");
  }
  Geometry g;
  g.iconSize = iconSize;
  if (iconSize == 48) {
    g.viewSize = kLargeView;
    g.step = kLargeStep;
  } else {
    g.viewSize = kSmallView;
    g.step = std::max(1, Rounded(static_cast<float>(kSmallView) / static_cast<float>(iconSize)));
  }
  g.cellWidth = static_cast<float>(g.viewSize) / static_cast<float>(iconSize);
  g.cellSize =
      std::max(1, Rounded(static_cast<float>(kSmallView) / static_cast<float>(pictureWidth)));
  return g;
}

void DrawView(Surface& view, const Picture& picture, const Geometry& g) {
  if (g.step <= 0) return;  // no layout: the editor had no picture to show
  const Colour back = view.BackColour();
  view = Surface(g.viewSize, g.viewSize, back);
  view.SetBackColour(back);
  if (!picture.IsNothing()) {
    PaintPicture(view, picture, 0, 0, g.viewSize, g.viewSize, 0, 0, picture.PixelWidth(),
                 picture.PixelHeight());
  }
  // Lines from 0 in steps up to the view's edge; a line that falls on the edge lies outside.
  for (int x = 0; x <= g.viewSize; x += g.step) view.FillRect(x, 0, 1, g.viewSize, kGridColour);
  for (int y = 0; y <= g.viewSize; y += g.step) view.FillRect(0, y, g.viewSize, 1, kGridColour);
}

void MarkCell(Surface& view, Surface& small, const Geometry& g, int x, int y) {
  const int right = Rounded(static_cast<float>(x) + g.cellWidth);
  const int bottom = Rounded(static_cast<float>(y) + g.cellWidth);
  FillBox(view, x, y, right, bottom, kMarkColour);
  OutlineBox(view, x, y, right, bottom, kOutlineColour);
  small.SetPixel(Rounded(static_cast<float>(x) / static_cast<float>(g.cellSize)),
                 Rounded(static_cast<float>(y) / static_cast<float>(g.cellSize)), kMarkColour);
}

int MarkColour(Surface& view, Surface& small, const Geometry& g, std::int32_t colour) {
  int marked = 0;
  if (g.step <= 0) return marked;
  // One column and one row past the picture are visited too; their sample points lie outside
  // the view and match nothing.
  for (int x = 0; x <= g.viewSize; x += g.step) {
    for (int y = 0; y <= g.viewSize; y += g.step) {
      const std::int32_t sample = view.Point(x + 1, y + 1);
      if (sample < 0) continue;
      if (sample == colour || sample == static_cast<std::int32_t>(kMarkColour)) {
        MarkCell(view, small, g, x, y);
        ++marked;
      }
    }
  }
  return marked;
}

std::optional<Cell> CellAt(const Geometry& g, float x, float y) {
  std::optional<int> column, row;
  if (g.step <= 0) return std::nullopt;
  for (int c = 0; c <= g.viewSize; c += g.step) {
    const auto origin = static_cast<float>(c);
    if (x >= origin && x < g.cellWidth + origin) column = c;
    if (y >= origin && y < g.cellWidth + origin) row = c;
  }
  if (!column || !row) return std::nullopt;
  return Cell{*column, *row};
}

std::optional<std::int32_t> PickColour(const Surface& view, int x, int y) {
  const std::int32_t colour = view.Point(x, y);
  if (colour < 0 || colour == static_cast<std::int32_t>(kGridColour)) return std::nullopt;
  return colour;
}

}  // namespace MaskGrid
