#pragma once

// The records of the ICO format — the file header, the directory entry, and the group directory
// entry that executables store in place of a directory entry — read and written here only.
// Sizes and offsets come from the records themselves.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bytes.h"

// The header at the start of an icon file and of an icon group resource.
struct IconHeader {
  std::uint16_t idReserved = 0;
  std::uint16_t idType = 0;
  std::int16_t idCount = 0;
};
static_assert(sizeof(IconHeader) == 6);

// The largest image side an icon directory can describe: 256, stored as 0.
inline constexpr int kMaxIconImageSide = 256;

// One image of an icon file's directory.
struct IconDirEntry {
  std::uint8_t bWidth = 0;
  std::uint8_t bHeight = 0;
  std::uint8_t bColorCount = 0;
  std::uint8_t bReserved = 0;
  std::uint16_t wPlanes = 0;
  std::uint16_t wBitCount = 0;
  std::int32_t dwBytesInRes = 0;
  std::int32_t dwImageOffset = 0;
};
static_assert(sizeof(IconDirEntry) == 16);

// One image of an icon group resource: the first 12 bytes of a directory entry, then the number
// of the icon resource that holds the image instead of an offset.
#pragma pack(push, 2)
struct GroupIconDirEntry {
  std::uint8_t bWidth = 0;
  std::uint8_t bHeight = 0;
  std::uint8_t bColorCount = 0;
  std::uint8_t bReserved = 0;
  std::uint16_t wPlanes = 0;
  std::uint16_t wBitCount = 0;
  std::int32_t dwBytesInRes = 0;
  std::uint16_t nID = 0;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconDirEntry) == 14);

namespace ico {

// The header's type field: what the file holds.
enum ResourceType : std::uint16_t {
  kIconType = 1,
  kCursorType = 2,
};

inline constexpr std::int64_t kHeaderBytes = sizeof(IconHeader);
inline constexpr std::int64_t kEntryBytes = sizeof(IconDirEntry);
inline constexpr std::int64_t kGroupEntryBytes = sizeof(GroupIconDirEntry);

// The side a directory's width or height byte stands for. A stored 0 stands for the largest
// side: the image's own side `ownSide` where the caller knows it (the stored bitmap's), else 256.
inline std::int64_t ImageSide(std::uint8_t stored, std::int64_t ownSide = kMaxIconImageSide) {
  return stored != 0 ? stored : ownSide;
}
// The directory's byte for a side of 1 to 256: 256 is stored as 0.
inline std::uint8_t SideByte(int side) {
  return side >= kMaxIconImageSide ? 0 : static_cast<std::uint8_t>(side);
}

// A cursor's hotspot: the pixel, from the image's top left, that points. A cursor file's
// directory entry keeps it where an icon's keeps planes (x) and bit count (y).
struct Hotspot {
  int x = 0;
  int y = 0;
  bool operator==(const Hotspot&) const = default;
};
inline Hotspot HotspotOf(const IconDirEntry& e) { return {e.wPlanes, e.wBitCount}; }
inline void SetHotspot(IconDirEntry& e, Hotspot h) {
  e.wPlanes = static_cast<std::uint16_t>(h.x);
  e.wBitCount = static_cast<std::uint16_t>(h.y);
}

// Where the first image block lies behind the header and a directory of `count` entries.
inline std::int64_t FirstBlockOffset(std::int64_t count) {
  return kHeaderBytes + kEntryBytes * count;
}
// The same behind a group resource's header and `count` group entries.
inline std::int64_t GroupBytes(std::int64_t count) {
  return kHeaderBytes + kGroupEntryBytes * count;
}

// The number of images the header gives, as the file stores it: 0 to 65,535. The header's
// signed count shows 32,768 and more as negative; no icon the library holds has that many.
inline std::int32_t StoredCount(const IconHeader& header) {
  return static_cast<std::uint16_t>(header.idCount);
}

// The header; fields the bytes lack read as 0 and leave the reader failed.
IconHeader ReadHeader(bytes::ByteReader& r);
// The next directory entry, or the next group entry; none when fewer bytes are left (the reader
// is then failed).
std::optional<IconDirEntry> ReadDirEntry(bytes::ByteReader& r);
std::optional<GroupIconDirEntry> ReadGroupEntry(bytes::ByteReader& r);

void PutHeader(std::vector<std::uint8_t>& out, const IconHeader& header);
void PutDirEntry(std::vector<std::uint8_t>& out, const IconDirEntry& entry);
void PutGroupEntry(std::vector<std::uint8_t>& out, const GroupIconDirEntry& entry);

// A group entry's fields as a directory entry (offset 0, for the caller to place), and back.
IconDirEntry DirEntryOf(const GroupIconDirEntry& group);
GroupIconDirEntry GroupEntryOf(const IconDirEntry& entry, std::uint16_t id);

}  // namespace ico
