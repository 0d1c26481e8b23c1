#pragma once

// The mask editor's image operations, apart from its window: the enlarged view with its grid,
// marking a cell, marking every cell of a colour, and finding the cell under a click. They work on
// plain surfaces, so they are tested and measured without a window.

#include <cstdint>
#include <optional>

#include "convert/convert.h"
#include "platform/picture.h"
#include "platform/surface.h"

namespace MaskGrid {

inline constexpr Colour kGridColour = RGB(64, 64, 0);
inline constexpr Colour kOutlineColour = RGB(0, 0, 0);
// The colour a marked pixel gets: the one both icon methods make transparent.
inline constexpr Colour kMarkColour = kMaskColour;

// The layout of the view for one icon size. A default one (no picture) lays out nothing: the
// operations below then draw, mark and find nothing.
struct Geometry {
  int iconSize = 0;
  int viewSize = 0;     // the view is viewSize x viewSize pixels
  int step = 0;         // between grid lines, and between the origins of neighbouring cells
  float cellWidth = 0;  // the exact width of a cell, for hit tests and for painting a mark
  int cellSize = 0;     // view pixels per picture pixel, mapping a cell back to its pixel
};

// 16 and 32 pixels: a 321-pixel view with 20- or 10-pixel steps; 48 pixels: a 336-pixel view with
// 7-pixel cells. `pictureWidth` is the width of the small picture (the icon size in practice).
// Throws std::invalid_argument for a size of zero or less.
Geometry GeometryFor(int iconSize, int pictureWidth);

// Makes `view` viewSize x viewSize, stretches `picture` (at its natural size) over all of it and
// draws the grid lines over that.
void DrawView(Surface& view, const Picture& picture, const Geometry& g);

// Marks the cell whose origin is (x, y): filled with the mark colour and outlined in black in the
// view, and its pixel of the small picture set to the mark colour. A cell past the picture's edge
// changes only what of it lies inside the view.
void MarkCell(Surface& view, Surface& small, const Geometry& g, int x, int y);

// Marks every cell whose sample point (one pixel inside its top-left corner) shows exactly
// `colour` or exactly the mark colour. Returns the number of cells marked.
int MarkColour(Surface& view, Surface& small, const Geometry& g, std::int32_t colour);

// The origin of the cell under the view point (x, y); the last cell whose span holds the point
// wins, so a point on a grid line belongs to the cell right of or below it. Nothing when the
// point lies before the first cell.
struct Cell {
  int x = 0;
  int y = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};
std::optional<Cell> CellAt(const Geometry& g, float x, float y);

// The colour a scan looks for when (x, y) of the view is picked: the colour mode's click, or (1, 1)
// for the automatic mask. Nothing when it is the grid colour, or the point lies outside the view.
std::optional<std::int32_t> PickColour(const Surface& view, int x, int y);

}  // namespace MaskGrid
