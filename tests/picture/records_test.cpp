// The WMF record pre-pass on its own, byte by byte.
#include <gtest/gtest.h>

#include "picture/wmf_records.h"
#include "platform/bytes.h"
#include "tests/support/support.h"

namespace {

// A WMF of a SAVEDC, a RESTOREDC and the end record, whose header claims `largest` words for its
// largest record; with a placeable header in front when asked.
Bytes Wmf(std::uint32_t largest, bool placeable) {
  Bytes b;
  if (placeable) {
    Put32(b, kWmfPlaceableKey);
    // handle, frame, units to the inch, reserved, checksum
    for (std::uint32_t v : {0u, 0u, 0u, 100u, 100u, 1440u, 0u, 0u, 0u}) Put16(b, v);
  }
  for (std::uint32_t v : {1u, 9u, 0x300u}) Put16(b, v);
  Put32(b, 18 / 2 + 3 + 4 + 3);  // file size in words
  Put16(b, 0);                   // objects
  Put32(b, largest);
  Put16(b, 0);
  Put32(b, 3), Put16(b, 0x001E);                // SAVEDC
  Put32(b, 4), Put16(b, 0x0127), Put16(b, -1);  // RESTOREDC -1
  Put32(b, 3), Put16(b, 0x0000);                // end
  return b;
}

// libwmf allocates what the header says the largest record needs; the rewritten header says
// what the records need, whatever the file claimed.
TEST(WmfRecords, TheLargestRecordFieldIsTheLargestRecord) {
  for (const bool placeable : {false, true}) {
    for (const std::uint32_t claimed : {0u, 4u, 0x7079747Eu, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << (placeable ? "placeable, " : "") << claimed);
      const Bytes file = Wmf(claimed, placeable);
      const std::size_t length = CheckWmf(file);
      ASSERT_EQ(length, file.size());
      const std::vector<unsigned char> playable = PlayableWmf(file, length);
      ASSERT_EQ(CheckWmf(playable), playable.size());
      const std::size_t header = placeable ? kWmfPlaceableSize : 0;
      // The default pen made in front of the records is the largest: 3 + 5 words.
      EXPECT_EQ(bytes::U32(playable, header + 12), 8u);
      EXPECT_EQ(bytes::U32(playable, header + 6), (playable.size() - header) / 2);
    }
  }
}

}  // namespace
