// Arithmetic on sizes read from files: a step that leaves 64 bits is remembered, not wrapped.
#include "platform/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// kMax and kMin are the ends of the 64-bit range, so stepping past them by one is the smallest
// overflow each way.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each result is built by chaining operators on CheckedInt. The largest product is (2^32 − 1)(2^31
// − 1) = 2^63 − 2^32 − 2^31 + 1, just under kMax, while 2^32 × 2^31 = 2^63 is one past it. The
// last case multiplies an overflowed value by 0 and adds 1, which would give 1 if the overflow
// were forgotten.
TEST(CheckedInt, ResultsInRangeAreExactAndOverflowsAreKept) {
  const struct {
    const char* name;
    CheckedInt result;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"rows x row bytes", CheckedInt(256) * 1024 + 40, true, 262184},
      {"negative", CheckedInt(-3) * 7 - 1, true, -22},
      {"largest product", CheckedInt(4294967295) * 2147483647, true, 9223372030412324865},
      {"product past the top", CheckedInt(4294967296) * 2147483648, false, 0},
      {"planes x width x bits x rows", CheckedInt(65535) * 2147483647 * 65535 * 2, false, 0},
      {"sum past the top", CheckedInt(kMax) + 1, false, 0},
      {"difference past the bottom", CheckedInt(kMin) - 1, false, 0},
      {"overflow stays", (CheckedInt(kMax) * 2) * 0 + 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(c.result.ValueOr(-1), c.value);
      EXPECT_EQ(c.result.Saturated(), c.value);
    } else {
      // A failed result gives the fallback from ValueOr and kMax from Saturated, even when it left
      // the range at the bottom.
      EXPECT_EQ(c.result.ValueOr(-1), -1);
      EXPECT_EQ(c.result.Saturated(), kMax);
    }
  }
}

}  // namespace
