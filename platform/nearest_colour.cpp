#include "platform/nearest_colour.h"

#include <algorithm>
#include <limits>

NearestColour::NearestColour(std::span<const Colour> table) : distance_(table.size()) {
  r_.reserve(table.size());
  g_.reserve(table.size());
  b_.reserve(table.size());
  for (const Colour c : table) {
    r_.push_back(RedOf(c));
    g_.push_back(GreenOf(c));
    b_.push_back(BlueOf(c));
  }
}

std::uint32_t NearestColour::Index(int r, int g, int b) {
  // Every distance first, then the first entry at the smallest: two plain loops that the
  // compiler turns into vector instructions, for the same answer as one loop with a strict
  // comparison (the lowest index keeps a tie).
  const std::size_t n = r_.size();
  int smallest = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < n; ++i) {
    const int dr = r - r_[i], dg = g - g_[i], db = b - b_[i];
    distance_[i] = dr * dr + dg * dg + db * db;
    smallest = std::min(smallest, distance_[i]);
  }
  std::size_t best = 0;
  while (best < n && distance_[best] != smallest) ++best;
  return best < n ? static_cast<std::uint32_t>(best) : 0;
}

std::uint32_t NearestColour::operator()(Colour c) {
  if (haveLast_ && c == lastColour_) return lastIndex_;
  lastIndex_ = Index(RedOf(c), GreenOf(c), BlueOf(c));
  lastColour_ = c;
  haveLast_ = true;
  return lastIndex_;
}
