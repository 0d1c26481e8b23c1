#pragma once

// A writer of small 16-bit NE files (Windows 3.x libraries and .icl icon libraries) for tests,
// from the published layout: an MZ stub whose pointer at 0x3C names the NE header, the header,
// and its tables, of which the resource table is the one filled. Resources are placed one after
// another in whole alignment units after the tables.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace netest {

using Bytes = std::vector<std::uint8_t>;

// A resource type or name: a number (stored with the high bit set), or a text.
struct Id {
  std::uint16_t number = 0;
  std::string text;
  Id(int n) : number(static_cast<std::uint16_t>(n)) {}  // NOLINT: ids read as numbers
  Id(const char* t) : text(t) {}                       // NOLINT: and as names
};

struct Resource {
  Id type;
  Id name;
  Bytes data;
};

// Where the parts lie in a file MakeNe writes, for tests that damage them.
struct Layout {
  static constexpr std::size_t kHeader = 0x40;        // the NE header
  static constexpr std::size_t kTable = 0x80;         // the resource table: the shift first
  static constexpr std::size_t kTableField = kHeader + 0x24;
  static constexpr std::size_t kResidentNamesField = kHeader + 0x26;
  static constexpr std::size_t kFirstType = kTable + 2;  // the first type's id, count, reserved
  static constexpr std::size_t kFirstName = kFirstType + 8;  // its first 12-byte name entry
};

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// An NE library named `module` holding `resources`, types in the order first met and each
// type's resources in the order given, aligned to 2^shift bytes.
inline Bytes MakeNe(const std::vector<Resource>& resources, unsigned shift = 4,
                    const std::string& module = "ICONS") {
  // Types in the order first met, with the resources of each.
  std::vector<std::pair<const Id*, std::vector<const Resource*>>> types;
  for (const auto& r : resources) {
    auto t = types.begin();
    while (t != types.end() && !(t->first->number == r.type.number && t->first->text == r.type.text))
      ++t;
    if (t == types.end()) {
      types.push_back({&r.type, {}});
      t = types.end() - 1;
    }
    t->second.push_back(&r);
  }
  // The table: shift, type entries with their name entries, a closing 0, then the texts.
  std::size_t textsAt = 2 + 2;
  for (const auto& t : types) textsAt += 8 + 12 * t.second.size();
  Bytes table(textsAt, 0);
  Bytes texts;
  const auto idValue = [&](const Id& id) -> std::uint16_t {
    if (id.text.empty()) return static_cast<std::uint16_t>(0x8000 | id.number);
    const auto at = static_cast<std::uint16_t>(textsAt + texts.size());
    texts.push_back(static_cast<std::uint8_t>(id.text.size()));
    texts.insert(texts.end(), id.text.begin(), id.text.end());
    return at;
  };
  Put16(table, 0, shift);
  std::size_t at = 2;
  std::vector<std::size_t> nameEntries(resources.size());  // where each resource's entry lies
  for (const auto& t : types) {
    Put16(table, at, idValue(*t.first));
    Put16(table, at + 2, static_cast<std::uint32_t>(t.second.size()));
    at += 8;
    for (const Resource* r : t.second) {
      Put16(table, at + 6, idValue(r->name));
      Put16(table, at + 4, 0x0C30);  // movable, pure, discardable
      nameEntries[static_cast<std::size_t>(r - resources.data())] = at;
      at += 12;
    }
  }
  table.insert(table.end(), texts.begin(), texts.end());
  table.push_back(0);  // the end of the texts

  // The resident names (the module's name, ordinal 0), then empty module references, imported
  // names and entry table.
  Bytes resident{static_cast<std::uint8_t>(module.size())};
  resident.insert(resident.end(), module.begin(), module.end());
  resident.insert(resident.end(), {0, 0, 0});

  Bytes b(Layout::kHeader, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 2, Layout::kHeader);  // bytes on the last page
  Put16(b, 4, 1);                // pages
  Put16(b, 8, 4);                // header paragraphs
  Put16(b, 0x18, 0x40);          // relocation table: a new-style header follows
  Put32(b, 0x3C, Layout::kHeader);
  const std::size_t h = Layout::kHeader;
  b.resize(Layout::kTable, 0);
  b[h] = 'N';
  b[h + 1] = 'E';
  b[h + 2] = 5;  // linker version
  const std::size_t tableAt = Layout::kTable - h;
  const std::size_t residentAt = tableAt + table.size();
  const std::size_t modrefAt = residentAt + resident.size();
  const std::size_t importsAt = modrefAt;
  const std::size_t entryAt = importsAt + 1;  // the imported names: one empty byte
  Put16(b, h + 0x04, static_cast<std::uint32_t>(entryAt));
  Put16(b, h + 0x06, 2);       // entry table length: one empty bundle
  Put16(b, h + 0x0C, 0x8000);  // a library
  Put16(b, h + 0x22, static_cast<std::uint32_t>(tableAt));  // no segments: the table is empty
  Put16(b, h + 0x24, static_cast<std::uint32_t>(tableAt));
  Put16(b, h + 0x26, static_cast<std::uint32_t>(residentAt));
  Put16(b, h + 0x28, static_cast<std::uint32_t>(modrefAt));
  Put16(b, h + 0x2A, static_cast<std::uint32_t>(importsAt));
  Put16(b, h + 0x32, shift);
  Put16(b, h + 0x34, static_cast<std::uint32_t>(resources.size()));
  b[h + 0x36] = 2;              // for Windows
  Put16(b, h + 0x3E, 0x030A);  // Windows 3.10
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), resident.begin(), resident.end());
  b.insert(b.end(), {0, 0, 0});  // imported names, entry table
  // The non-resident names: the description.
  Put32(b, h + 0x2C, static_cast<std::uint32_t>(b.size()));
  b.insert(b.end(), {2, 'I', 'L', 0, 0, 0});
  Put16(b, h + 0x20, 6);

  // The resources, each at a whole unit, padded to whole units.
  const std::size_t unit = std::size_t{1} << shift;
  for (std::size_t k = 0; k < resources.size(); ++k) {
    b.resize((b.size() + unit - 1) / unit * unit, 0);
    const std::size_t units = (resources[k].data.size() + unit - 1) / unit;
    const std::size_t entry = Layout::kTable + nameEntries[k];
    // Places and lengths are 16-bit counts of units: a small shift holds only a small file.
    if (b.size() / unit > 0xFFFF || units > 0xFFFF) throw std::length_error("too large for the shift");
    Put16(b, entry, static_cast<std::uint32_t>(b.size() / unit));
    Put16(b, entry + 2, static_cast<std::uint32_t>(units));
    b.insert(b.end(), resources[k].data.begin(), resources[k].data.end());
    b.resize(b.size() + units * unit - resources[k].data.size(), 0);
  }
  return b;
}

// An icon file as a program's resources: each image an icon resource (type 3) numbered from
// `firstId`, and the group (type 14) named `group` that lists them.
inline std::vector<Resource> IconResources(const Bytes& ico, Id group, int firstId) {
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(ico[at] | ico[at + 1] << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<Resource> out;
  Bytes directory(ico.begin(), ico.begin() + 6);
  const std::uint32_t count = u16(4);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t entry = 6 + 16 * k;
    const std::uint32_t size = u32(entry + 8), offset = u32(entry + 12);
    directory.insert(directory.end(), ico.begin() + static_cast<std::ptrdiff_t>(entry),
                     ico.begin() + static_cast<std::ptrdiff_t>(entry + 12));
    Put16(directory, directory.size(), static_cast<std::uint32_t>(firstId) + k);
    out.push_back({3, static_cast<int>(firstId + k),
                   Bytes(ico.begin() + offset, ico.begin() + offset + size)});
  }
  out.push_back({14, group, directory});
  return out;
}

}  // namespace netest
