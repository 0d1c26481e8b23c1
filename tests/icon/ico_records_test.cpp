// The ICO records: header, directory entry and group entry, read and written byte for byte.
#include "icon/ico_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IcoRecords, HeadersOfIconsAndCursorsReadAndWriteTheSameBytes) {
  const struct {
    Bytes bytes;
    IconHeader header;
  } cases[] = {
      {{0, 0, 1, 0, 1, 0}, {0, ico::kIconType, 1}},
      {{0, 0, 2, 0, 3, 0}, {0, ico::kCursorType, 3}},
      {{7, 0, 1, 0, 0xFF, 0x7F}, {7, ico::kIconType, 32767}},
      {{0, 0, 1, 0, 0x00, 0x80}, {0, ico::kIconType, -32768}},  // the count is signed
  };
  for (const auto& c : cases) {
    bytes::ByteReader r(c.bytes);
    const IconHeader h = ico::ReadHeader(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(h.idReserved, c.header.idReserved);
    EXPECT_EQ(h.idType, c.header.idType);
    EXPECT_EQ(h.idCount, c.header.idCount);
    Bytes out;
    ico::PutHeader(out, h);
    EXPECT_EQ(out, c.bytes);
  }
  // A header cut short reads its missing fields as 0 and fails the reader.
  const Bytes cut = {0, 0, 1};
  bytes::ByteReader r(cut);
  const IconHeader h = ico::ReadHeader(r);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(h.idCount, 0);
}

TEST(IcoRecords, DirectoryAndGroupEntriesShareTheirFirstTwelveBytes) {
  const Bytes common = {0, 48, 16, 0, 1, 0, 4, 0, 0xE8, 0x02, 0, 0};  // 256 x 48, 744 bytes
  Bytes file = common;
  file.insert(file.end(), {0x16, 0, 0, 0});  // at offset 22
  Bytes group = common;
  group.insert(group.end(), {0x01, 0x80});  // resource 32769

  bytes::ByteReader fileReader(file);
  const auto entry = ico::ReadDirEntry(fileReader);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bWidth, 0);
  EXPECT_EQ(entry->bHeight, 48);
  EXPECT_EQ(entry->bColorCount, 16);
  EXPECT_EQ(entry->wBitCount, 4);
  EXPECT_EQ(entry->dwBytesInRes, 744);
  EXPECT_EQ(entry->dwImageOffset, 22);
  EXPECT_EQ(fileReader.offset(), sizeof(IconDirEntry));

  bytes::ByteReader groupReader(group);
  const auto groupEntry = ico::ReadGroupEntry(groupReader);
  ASSERT_TRUE(groupEntry);
  EXPECT_EQ(groupEntry->nID, 32769);
  EXPECT_EQ(groupReader.offset(), sizeof(GroupIconDirEntry));

  // The group entry becomes the directory entry without its offset, and back.
  IconDirEntry placed = ico::DirEntryOf(*groupEntry);
  EXPECT_EQ(placed.dwImageOffset, 0);
  placed.dwImageOffset = 22;
  Bytes out;
  ico::PutDirEntry(out, placed);
  EXPECT_EQ(out, file);
  out.clear();
  ico::PutGroupEntry(out, ico::GroupEntryOf(*entry, 32769));
  EXPECT_EQ(out, group);

  // One byte short of either record is no record.
  const Bytes shortFile(file.begin(), file.end() - 1), shortGroup(group.begin(), group.end() - 1);
  bytes::ByteReader a(shortFile), b(shortGroup);
  EXPECT_FALSE(ico::ReadDirEntry(a));
  EXPECT_FALSE(ico::ReadGroupEntry(b));
}

TEST(IcoRecords, AStoredZeroSideIsTheLargest) {
  EXPECT_EQ(ico::ImageSide(0), 256);
  EXPECT_EQ(ico::ImageSide(0, 300), 300) << "the image's own side where the caller knows it";
  EXPECT_EQ(ico::ImageSide(255), 255);
  EXPECT_EQ(ico::ImageSide(16, 300), 16) << "a stored side is taken as it is";
  EXPECT_EQ(ico::SideByte(256), 0);
  EXPECT_EQ(ico::SideByte(255), 255);
  EXPECT_EQ(ico::SideByte(1), 1);
  // The first block lies behind the header and the whole directory.
  EXPECT_EQ(ico::FirstBlockOffset(1), 22);
  EXPECT_EQ(ico::FirstBlockOffset(3), 54);
  EXPECT_EQ(ico::GroupBytes(2), 34);
}

}  // namespace
