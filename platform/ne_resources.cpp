// The NE resource table: an alignment shift, then for each type its id, a count and that many
// 12-byte entries (place and length in alignment units, flags, id), closed by a type id of 0.
// Ids with the high bit set are numbers; others are offsets, from the table's start, of a name
// stored as a length byte and that many characters.
#include "platform/ne_resources.h"

#include "platform/bytes.h"

namespace {

constexpr std::size_t kNeHeaderBytes = 0x40;
constexpr std::size_t kResourceTableField = 0x24;
constexpr std::size_t kResidentNamesField = 0x26;
constexpr std::uint16_t kNumberBit = 0x8000;
constexpr std::uint16_t kLargestShift = 16;
// Every resource id and count is 16 bits; a table that adds up to more is no real file's.
constexpr std::size_t kMostResources = 65535;
constexpr std::size_t kTypeInfoBytes = 8;
constexpr std::size_t kNameInfoBytes = 12;

std::string Place(std::size_t at) { return std::to_string(at); }

// A number, or the name stored at `offset` in the table. Names are 8-bit text in the program's
// code page; each byte is taken as the character of the same number (Latin-1).
bool Key(std::span<const std::uint8_t> table, std::uint16_t id, ResourceKey& key,
         std::string& why, const char* what) {
  if ((id & kNumberBit) != 0) {
    key = ResourceKey::Number(id & ~kNumberBit);
    return true;
  }
  bytes::ByteReader r(table);
  r.seek(id);
  const std::uint8_t length = r.u8();
  const auto text = r.bytes(length);
  if (!r.ok()) {
    why = std::string("a resource ") + what + " at " + Place(id) +
          " of the resource table runs past the table's end";
    return false;
  }
  key = {};
  key.text.assign(text.begin(), text.end());
  return true;
}

}  // namespace

bool ReadNeResources(std::span<const std::uint8_t> file, std::size_t neAt,
                     std::vector<ModuleResource>& out, std::string& why) {
  const bytes::ByteReader whole(file);
  bytes::ByteReader header = whole.at(neAt, kNeHeaderBytes);
  if (!header.ok()) {
    why = "the NE header runs past the end of the file";
    return false;
  }
  header.seek(kResourceTableField);
  const std::uint16_t tableAt = header.u16();
  header.seek(kResidentNamesField);
  const std::uint16_t tableEnd = header.u16();
  // The resident names follow the resource table; where they start, it ends.
  if (tableAt == tableEnd) return true;  // no resources
  if (tableEnd < tableAt) {
    why = "the NE resource table ends (" + Place(tableEnd) + ") before it starts (" +
          Place(tableAt) + ")";
    return false;
  }
  if (tableEnd > file.size() - neAt) {  // the header's check above keeps neAt within the file
    why = "the NE resource table runs past the end of the file";
    return false;
  }
  const auto table = file.subspan(neAt + tableAt, std::size_t{tableEnd} - tableAt);
  bytes::ByteReader r(table);
  const std::uint16_t shift = r.u16();
  if (!r.ok()) {
    why = "the NE resource table is too short for its alignment";
    return false;
  }
  if (shift > kLargestShift) {
    why = "the NE resource table's alignment shift is " + std::to_string(shift) +
          ", more than 16";
    return false;
  }
  const std::uint32_t unit = std::uint32_t{1} << shift;
  std::size_t total = 0;
  for (;;) {
    const std::uint16_t typeId = r.u16();
    if (!r.ok()) {
      why = "the NE resource table runs out before its closing entry";
      return false;
    }
    if (typeId == 0) return true;
    bytes::ByteReader info = r.sub(kTypeInfoBytes - 2);
    const std::uint16_t count = info.u16();
    ResourceKey type;
    if (!info.ok()) {
      why = "a resource type's entry runs past the end of the NE resource table";
      return false;
    }
    if (!Key(table, typeId, type, why, "type's name")) return false;
    total += count;
    if (total > kMostResources) {
      why = "the NE resource table lists more than 65,535 resources";
      return false;
    }
    bytes::ByteReader names = r.sub(std::size_t{count} * kNameInfoBytes);
    if (!names.ok()) {
      why = "the " + std::to_string(count) + " resources of type " + type.ToString() +
            " run past the end of the NE resource table";
      return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint16_t offset = names.u16();
      const std::uint16_t length = names.u16();
      names.skip(2);  // flags
      const std::uint16_t id = names.u16();
      names.skip(4);  // handle and usage, kept by the loader at run time
      ModuleResource resource;
      resource.type = type;
      if (!Key(table, id, resource.name, why, "name")) return false;
      resource.where.address = std::uint32_t{offset} << shift;
      resource.where.size = std::uint32_t{length} << shift;
      resource.where.unit = unit;
      out.push_back(std::move(resource));
    }
  }
}
