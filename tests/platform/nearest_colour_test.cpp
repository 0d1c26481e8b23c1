// The nearest entry of a colour table: smallest squared distance, lowest index on a tie.
#include "platform/nearest_colour.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NearestColour, SmallestDistanceWinsAndTheLowestIndexKeepsATie) {
  const std::vector<Colour> table = {RGB(0, 0, 0),      RGB(255, 255, 255), RGB(200, 0, 0),
                                     RGB(0, 0, 200),    RGB(200, 0, 0),     RGB(10, 10, 10),
                                     RGB(100, 100, 100)};
  NearestColour nearest(table);
  const struct {
    Colour colour;
    std::uint32_t index;
  } cases[] = {
      {RGB(0, 0, 0), 0},
      {RGB(5, 5, 5), 0},    // 75 from black and from (10, 10, 10): the lower index
      {RGB(6, 6, 6), 5},    // 108 from black, 48 from (10, 10, 10)
      {RGB(210, 0, 0), 2},  // entries 2 and 4 are the same colour: the first
      {RGB(0, 0, 255), 3},  // 3025 from (0, 0, 200), far more from any other
      {RGB(250, 250, 250), 1},
      {RGB(0, 0, 0), 0},  // asked again after others
      {RGB(120, 90, 100), 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest(c.colour), c.index) << std::hex << c.colour;
    EXPECT_EQ(nearest.Index(RedOf(c.colour), GreenOf(c.colour), BlueOf(c.colour)), c.index);
  }
  // Values beyond a channel's range, as error diffusion produces, are measured the same way.
  EXPECT_EQ(nearest.Index(-40, -40, 300), 3u);
  NearestColour none({});
  EXPECT_EQ(none(RGB(1, 2, 3)), 0u);
}

}  // namespace
