#include "icon/ico_records.h"

namespace ico {

IconHeader ReadHeader(bytes::ByteReader& r) {
  IconHeader h;
  h.idReserved = r.u16();
  h.idType = r.u16();
  h.idCount = r.i16();
  return h;
}

std::optional<IconDirEntry> ReadDirEntry(bytes::ByteReader& r) {
  bytes::ByteReader record = r.sub(kEntryBytes);
  IconDirEntry e;
  e.bWidth = record.u8();
  e.bHeight = record.u8();
  e.bColorCount = record.u8();
  e.bReserved = record.u8();
  e.wPlanes = record.u16();
  e.wBitCount = record.u16();
  e.dwBytesInRes = record.i32();
  e.dwImageOffset = record.i32();
  if (!record.ok()) return std::nullopt;
  return e;
}

std::optional<GroupIconDirEntry> ReadGroupEntry(bytes::ByteReader& r) {
  bytes::ByteReader record = r.sub(kGroupEntryBytes);
  GroupIconDirEntry g;
  g.bWidth = record.u8();
  g.bHeight = record.u8();
  g.bColorCount = record.u8();
  g.bReserved = record.u8();
  g.wPlanes = record.u16();
  g.wBitCount = record.u16();
  g.dwBytesInRes = record.i32();
  g.nID = record.u16();
  if (!record.ok()) return std::nullopt;
  return g;
}

void PutHeader(std::vector<std::uint8_t>& out, const IconHeader& header) {
  bytes::PutU16(out, header.idReserved);
  bytes::PutU16(out, header.idType);
  bytes::PutU16(out, static_cast<std::uint16_t>(header.idCount));
}

namespace {

// The first 12 bytes, which both entries share.
template <typename Entry>
void PutCommon(std::vector<std::uint8_t>& out, const Entry& e) {
  out.push_back(e.bWidth);
  out.push_back(e.bHeight);
  out.push_back(e.bColorCount);
  out.push_back(e.bReserved);
  bytes::PutU16(out, e.wPlanes);
  bytes::PutU16(out, e.wBitCount);
  bytes::PutU32(out, static_cast<std::uint32_t>(e.dwBytesInRes));
}

}  // namespace

void PutDirEntry(std::vector<std::uint8_t>& out, const IconDirEntry& entry) {
  PutCommon(out, entry);
  bytes::PutU32(out, static_cast<std::uint32_t>(entry.dwImageOffset));
}

void PutGroupEntry(std::vector<std::uint8_t>& out, const GroupIconDirEntry& entry) {
  PutCommon(out, entry);
  bytes::PutU16(out, entry.nID);
}

IconDirEntry DirEntryOf(const GroupIconDirEntry& group) {
  IconDirEntry e;
  e.bWidth = group.bWidth;
  e.bHeight = group.bHeight;
  e.bColorCount = group.bColorCount;
  e.bReserved = group.bReserved;
  e.wPlanes = group.wPlanes;
  e.wBitCount = group.wBitCount;
  e.dwBytesInRes = group.dwBytesInRes;
  return e;
}

GroupIconDirEntry GroupEntryOf(const IconDirEntry& entry, std::uint16_t id) {
  GroupIconDirEntry g;
  g.bWidth = entry.bWidth;
  g.bHeight = entry.bHeight;
  g.bColorCount = entry.bColorCount;
  g.bReserved = entry.bReserved;
  g.wPlanes = entry.wPlanes;
  g.wBitCount = entry.wBitCount;
  g.dwBytesInRes = entry.dwBytesInRes;
  g.nID = id;
  return g;
}

}  // namespace ico
