// The bounded reader that every parser of outside bytes stands on.
#include <gtest/gtest.h>

#include <array>

#include "platform/bytes.h"

namespace {

constexpr std::array<std::uint8_t, 9> kData{1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
  bytes::ByteReader r(kData);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.i32(), 0x07060504);
  EXPECT_EQ(r.remaining(), 2u);
  EXPECT_TRUE(r.ok());
  bytes::ByteReader wide(kData);
  EXPECT_EQ(wide.u64(), 0x0807060504030201ull);
  EXPECT_EQ(bytes::ByteReader(std::span(kData).subspan(7)).i16(),
            static_cast<std::int16_t>(0x0908));
}

TEST(ByteReader, AReadPastTheEndFailsWithoutMovingAndStaysFailed) {
  bytes::ByteReader r(kData);
  ASSERT_TRUE(r.skip(7));
  EXPECT_EQ(r.u32(), 0u);  // two bytes left: refused whole, not half read
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.offset(), 7u);
  EXPECT_EQ(r.u8(), 0u);  // even a read that would fit fails once the reader has failed
  EXPECT_TRUE(r.bytes(1).empty());
}

TEST(ByteReader, SubReadersAreBoundedByTheirRecord) {
  bytes::ByteReader r(kData);
  auto record = r.sub(3);
  EXPECT_EQ(r.offset(), 3u);
  EXPECT_EQ(record.u16(), 0x0201);
  EXPECT_EQ(record.u16(), 0u);  // past the record, though the outer data goes on
  EXPECT_FALSE(record.ok());
  EXPECT_TRUE(r.ok());

  struct Case {
    std::size_t offset, count;
    bool ok;
  };
  for (const Case c : {Case{0, 9, true}, Case{9, 0, true}, Case{8, 2, false}, Case{10, 0, false},
                       Case{1, SIZE_MAX, false}, Case{SIZE_MAX, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
    EXPECT_EQ(r.at(c.offset, c.count).ok(), c.ok);
  }
  EXPECT_FALSE(r.sub(100).ok());
  EXPECT_FALSE(r.seek(10));
}

TEST(ByteReader, SkipToStopsAtTheByteOrFailsAtTheEnd) {
  bytes::ByteReader r(kData);
  ASSERT_TRUE(r.skipTo(5));
  EXPECT_EQ(r.offset(), 4u);
  EXPECT_TRUE(r.skipTo(5));  // already there: it does not move
  EXPECT_EQ(r.u8(), 5u);
  EXPECT_FALSE(r.skipTo(1));  // only behind the cursor
  EXPECT_FALSE(r.ok());
  bytes::ByteReader atEnd(kData);
  ASSERT_TRUE(atEnd.seek(9));
  EXPECT_FALSE(atEnd.skipTo(9));
  EXPECT_FALSE(bytes::ByteReader().skipTo(0));
}

}  // namespace
