#pragma once

// The nearest entry of a colour table: the smallest squared distance in red, green and blue, the
// lowest index on a tie. Both icon methods and the palette's reductions pick colours by this one
// rule (cPalette::ClosestIndex keeps its own, published one).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/colour.h"

class NearestColour {
 public:
  explicit NearestColour(std::span<const Colour> table);

  // The index of the entry nearest to (r, g, b); 0 for an empty table.
  std::uint32_t Index(int r, int g, int b);
  // The same for a colour, remembering the last answer (pictures repeat colours in runs).
  std::uint32_t operator()(Colour c);

 private:
  std::vector<int> r_, g_, b_;
  std::vector<int> distance_;
  bool haveLast_ = false;
  Colour lastColour_ = 0;
  std::uint32_t lastIndex_ = 0;
};
