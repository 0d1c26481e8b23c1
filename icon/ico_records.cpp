/*
 * Reads and writes the ICO header, the directory entry and the group entry field by field in
 * stored order: reads go through a ByteReader, writes append to a byte vector. The twelve bytes
 * the two entry kinds share go through one template each for reading, writing and copying, so both
 * records keep the same field order. Each entry is read from a sub-reader of exactly its record
 * size, and an entry is returned only when that sub-reader is still good.
 */
#include "icon/ico_records.h"

namespace ico {

namespace {

// The first 12 bytes, which a directory entry and a group entry share.
template <typename Entry>
void ReadCommon(bytes::ByteReader& record, Entry& e) {
  e.bWidth = record.u8();
  e.bHeight = record.u8();
  e.bColorCount = record.u8();
  e.bReserved = record.u8();
  e.wPlanes = record.u16();
  e.wBitCount = record.u16();
  e.dwBytesInRes = record.i32();
}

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

template <typename From, typename To>
void CopyCommon(const From& from, To& to) {
  to.bWidth = from.bWidth;
  to.bHeight = from.bHeight;
  to.bColorCount = from.bColorCount;
  to.bReserved = from.bReserved;
  to.wPlanes = from.wPlanes;
  to.wBitCount = from.wBitCount;
  to.dwBytesInRes = from.dwBytesInRes;
}

}  // namespace

IconHeader ReadHeader(bytes::ByteReader& r) {
  IconHeader h;
  h.idReserved = r.u16();
  h.idType = r.u16();
  // Read signed to match the field; StoredCount turns it back into 0 to 65,535.
  h.idCount = r.i16();
  return h;
}

std::optional<IconDirEntry> ReadDirEntry(bytes::ByteReader& r) {
  // The sub-reader bounds the reads to 16 bytes, so a short input fails it and yields no entry.
  bytes::ByteReader record = r.sub(kEntryBytes);
  IconDirEntry e;
  ReadCommon(record, e);
  e.dwImageOffset = record.i32();
  // One check after every field suffices, since a short read leaves the sub-reader failed.
  if (!record.ok()) return std::nullopt;
  return e;
}

std::optional<GroupIconDirEntry> ReadGroupEntry(bytes::ByteReader& r) {
  bytes::ByteReader record = r.sub(kGroupEntryBytes);
  GroupIconDirEntry g;
  ReadCommon(record, g);
  g.nID = record.u16();
  if (!record.ok()) return std::nullopt;
  return g;
}

void PutHeader(std::vector<std::uint8_t>& out, const IconHeader& header) {
  bytes::PutU16(out, header.idReserved);
  bytes::PutU16(out, header.idType);
  // The cast keeps the bit pattern, so a count read as negative is written back unchanged.
  bytes::PutU16(out, static_cast<std::uint16_t>(header.idCount));
}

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
  // dwImageOffset keeps its default 0 for the caller to set.
  CopyCommon(group, e);
  return e;
}

GroupIconDirEntry GroupEntryOf(const IconDirEntry& entry, std::uint16_t id) {
  GroupIconDirEntry g;
  CopyCommon(entry, g);
  g.nID = id;
  return g;
}

}  // namespace ico
