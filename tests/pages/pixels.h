#pragma once

#include <set>
#include <utility>

#include "platform/surface.h"

// The places of a surface's pixels of one colour, for comparing what a mask marked.
using Pixels = std::set<std::pair<int, int>>;

inline Pixels PixelsOf(const Surface& s, Colour colour) {
  Pixels found;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      if (s.Point(x, y) == static_cast<std::int32_t>(colour)) found.insert({x, y});
    }
  }
  return found;
}
