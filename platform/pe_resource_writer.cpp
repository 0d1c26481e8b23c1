// The PE resource writer: headers checked, a new resource tree laid out, and the file put back
// together around it.
#include "platform/pe_resource_writer.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/bytes.h"
#include "platform/pe_layout.h"

namespace {

using pe::kHighBit;
using pe::kPe32Magic;
using pe::kPe32PlusMagic;
using pe::kResourceDirectory;
using pe::kSectionBytes;

// The cap on data directories also keeps directoryCount_ * 8 from overflowing in Open's check.
constexpr std::size_t kMaxDirectories = 16;
// Indices among the data directories. The security directory's first field is used as a file
// offset, not an address.
constexpr std::uint32_t kSecurityDirectory = 4;
constexpr std::uint32_t kDebugDirectory = 6;
constexpr std::size_t kDebugEntryBytes = 28;
// Section characteristics bits: initialised data and readable. A new resource section gets both
// unless it takes the old one's.
constexpr std::uint32_t kInitialisedData = 0x00000040;
constexpr std::uint32_t kReadable = 0x40000000;
// Offsets in the optional header, the same for both kinds.
constexpr std::size_t kSizeOfInitialisedData = 8;
// SectionAlignment and FileAlignment lie back to back, so Open reads both after one seek;
// SizeOfHeaders and CheckSum likewise.
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kCheckSum = 64;
// In the file header.
constexpr std::size_t kSectionCount = 2;
// The symbol table's file offset, which Rebuild moves along with the bytes it points into.
constexpr std::size_t kSymbolTable = 8;

// Rounds up to a multiple of a nonzero alignment: AlignUp(13, 8) is 16, and AlignUp(16, 8) stays
// 16.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Clearing the lowest set bit leaves zero only for a single bit: 0x200 & 0x1FF is 0, but 0x300 &
// 0x2FF is 0x200.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void Set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  bytes::SetU32(b, at, v);
}

// Keys in the order the loader searches them: texts first, by their units, then numbers.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
  // Example: the text "ICONS" sorts before the number 3, and 3 sorts before 14.
  if (a.isNumber != b.isNumber) return !a.isNumber;
  if (a.isNumber) return a.number < b.number;
  return a.text < b.text;
}

// The resource tree and data, laid out as resource compilers do: every directory, then the
// data entries, the names and the data, each piece of data on an 8-byte boundary.
class TreeWriter {
 public:
  // Builds three ordered levels (type, name, language), so iteration yields entries in KeyBefore
  // order with ascending language ids, and then fixes every offset. Write walks the same maps in
  // the same order and relies on these offsets.
  TreeWriter(std::span<const ResourceToWrite> resources, std::span<const std::uint8_t> stamp)
      : stamp_(stamp) {
    for (const auto& r : resources) {
      auto& names = types_[Key(r.type)];
      auto& languages = names[Key(r.name)];
      languages.emplace(r.language, &r);  // the first of equal keys stands
    }
    // Sizes: directories, data entries, names.
    std::size_t directories = 1, entries = types_.size(), leaves = 0;
    // Each directory is a 16-byte header plus one 8-byte entry per child. The root has an entry
    // per type, each type's directory one per name and each name's directory one per language, and
    // each language has one 16-byte data entry.
    for (const auto& [type, names] : types_) {
      ++directories;
      entries += names.size();
      for (const auto& [name, languages] : names) {
        ++directories;
        entries += languages.size();
        leaves += languages.size();
      }
    }
    // Example: one type with two names, each in one language, gives 4 directories and 5 entries,
    // 64 + 40 = 104 bytes. The data entries start at 104 and the names at 104 + 2 * 16 = 136.
    directoriesBytes_ = directories * 16 + entries * 8;
    dataEntriesAt_ = directoriesBytes_;
    namesAt_ = dataEntriesAt_ + leaves * 16;
    std::size_t at = namesAt_;
    // Each distinct text is stored once, as a 16-bit length and its UTF-16 units, and is shared by
    // every type or name spelled the same; numbers take no room.
    const auto addName = [&](const ResourceKey& k) {
      if (k.isNumber || nameOffsets_.count(k.text)) return;
      nameOffsets_[k.text] = at;
      at += 2 + 2 * k.text.size();
    };
    for (const auto& [type, names] : types_) {
      addName(type.key);
      for (const auto& [name, languages] : names) addName(name.key);
    }
    // Data starts on an 8-byte boundary after the names. With no resources the tree is just the
    // empty root, so Size() is 16.
    dataAt_ = AlignUp(at, 8);
    at = dataAt_;
    for (const auto& [type, names] : types_) {
      for (const auto& [name, languages] : names) {
        for (const auto& [language, r] : languages) {
          dataOffsets_.push_back(at);
          // Each piece of data is padded to the next multiple of 8, so a 5-byte resource at 160
          // puts the next at 168. Write emits the same padding, so the joined pieces land at
          // exactly these offsets.
          at = AlignUp(at + r->bytes.size(), 8);
        }
      }
    }
    size_ = at;
  }

  std::uint64_t Size() const { return size_; }

  // The whole section's contents for the section at `address`: the tree in `out`, which the
  // data follows as pieces (views of the resources' bytes and their padding).
  void Write(std::uint32_t address, std::vector<std::uint8_t>& tree,
             std::vector<std::span<const std::uint8_t>>& pieces) const {
    // The buffer holds everything before the data, names and alignment gap included, zeroed so
    // that unwritten fields such as each data entry's last word stay zero.
    tree.assign(dataAt_, 0);
    // Directories are handed out depth-first after the root: a type's name directory, then each of
    // its names' language directories, then the next type, as the constructor counted them.
    std::size_t next = 16 + 8 * types_.size();  // the first directory after the root
    std::size_t leaf = 0;
    const auto directory = [&](std::size_t at, std::size_t named, std::size_t numbered) {
      // The 12 stamp bytes fill the characteristics, time stamp and versions; the counts of named
      // and numbered entries follow at 12 and 14.
      std::copy(stamp_.begin(), stamp_.end(), tree.begin() + static_cast<std::ptrdiff_t>(at));
      Set16(tree, at + 12, static_cast<std::uint32_t>(named));
      Set16(tree, at + 14, static_cast<std::uint32_t>(numbered));
    };
    const auto entryName = [&](const ResourceKey& k) {
      // Offsets of names, subdirectories and data entries count from the section's start; the high
      // bit marks a name's offset.
      return k.isNumber ? k.number : kHighBit | static_cast<std::uint32_t>(nameOffsets_.at(k.text));
    };
    const auto count = [](const auto& map) {
      std::size_t named = 0;
      for (const auto& [k, v] : map) named += k.key.isNumber ? 0 : 1;
      // The maps order texts before numbers, so named entries come first, as the counts in each
      // directory header require.
      return std::pair{named, map.size() - named};
    };
    auto [rootNamed, rootNumbered] = count(types_);
    directory(0, rootNamed, rootNumbered);
    std::size_t typeEntry = 16;
    for (const auto& [type, names] : types_) {
      const std::size_t namesDir = next;
      next += 16 + 8 * names.size();
      Set32(tree, typeEntry, entryName(type.key));
      // A subdirectory entry carries the high bit; a language entry below points at its data entry
      // without it.
      Set32(tree, typeEntry + 4, kHighBit | static_cast<std::uint32_t>(namesDir));
      typeEntry += 8;
      auto [named, numbered] = count(names);
      directory(namesDir, named, numbered);
      std::size_t nameEntry = namesDir + 16;
      for (const auto& [name, languages] : names) {
        const std::size_t languagesDir = next;
        next += 16 + 8 * languages.size();
        Set32(tree, nameEntry, entryName(name.key));
        Set32(tree, nameEntry + 4, kHighBit | static_cast<std::uint32_t>(languagesDir));
        nameEntry += 8;
        // Languages are always numbers, so language directories have no named entries.
        directory(languagesDir, 0, languages.size());
        std::size_t languageEntry = languagesDir + 16;
        for (const auto& [language, r] : languages) {
          const std::size_t dataEntry = dataEntriesAt_ + 16 * leaf;
          Set32(tree, languageEntry, language);
          Set32(tree, languageEntry + 4, static_cast<std::uint32_t>(dataEntry));
          languageEntry += 8;
          // Unlike the offsets above, a data entry holds an address in the image: the section's
          // address plus the data's place in the section.
          Set32(tree, dataEntry, address + static_cast<std::uint32_t>(dataOffsets_[leaf]));
          Set32(tree, dataEntry + 4, static_cast<std::uint32_t>(r->bytes.size()));
          Set32(tree, dataEntry + 8, r->codePage);
          ++leaf;
        }
      }
    }
    // Each name goes to the offset the constructor chose, so the map's own order does not matter
    // here.
    for (const auto& [text, at] : nameOffsets_) {
      Set16(tree, at, static_cast<std::uint32_t>(text.size()));
      for (std::size_t k = 0; k < text.size(); ++k) Set16(tree, at + 2 + 2 * k, text[k]);
    }
    // The pieces view `tree` and the callers' resource bytes, so both must outlive the pieces
    // without being resized.
    pieces.push_back(tree);
    std::size_t at = dataAt_;
    leaf = 0;
    for (const auto& [type, names] : types_) {
      for (const auto& [name, languages] : names) {
        for (const auto& [language, r] : languages) {
          pieces.push_back(r->bytes);
          at = dataOffsets_[leaf++] + r->bytes.size();
          const std::size_t padding = AlignUp(at, 8) - at;
          // Padding is taken from the 8 static zeros and is at most 7 bytes, since the boundary is
          // 8.
          if (padding != 0) pieces.push_back(std::span(kZeros, padding));
        }
      }
    }
  }

 private:
  static constexpr std::uint8_t kZeros[8] = {};
  struct OrderedKey {
    ResourceKey key;
    bool operator<(const OrderedKey& o) const { return KeyBefore(key, o.key); }
  };
  static OrderedKey Key(const ResourceKey& k) { return {k}; }

  std::span<const std::uint8_t> stamp_;  // characteristics, time stamp and version of each directory
  // Only the first resource with a given type, name and language is written; emplace drops later
  // duplicates.
  std::map<OrderedKey, std::map<OrderedKey, std::map<std::uint32_t, const ResourceToWrite*>>> types_;
  std::map<std::u16string, std::size_t> nameOffsets_;
  std::vector<std::size_t> dataOffsets_;
  std::size_t directoriesBytes_ = 0, dataEntriesAt_ = 0, namesAt_ = 0, dataAt_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace

// Copies the pieces into one buffer; reserving `size` avoids regrowth when it equals the pieces'
// total.
std::vector<std::uint8_t> RebuiltProgram::Join() const {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  for (const auto piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// A byte's place is counted across pieces, so a word split between two pieces still pairs its
// bytes. The four bytes at checksumAt count as zero, so the field's old value never affects the
// result.
std::uint32_t PeChecksum(std::span<const std::span<const std::uint8_t>> pieces,
                         std::uint64_t checksumAt) {
  // 16-bit words summed with their carries folded back in, then the file's length added.
  std::uint64_t sum = 0, at = 0;
  std::uint32_t low = 0;
  for (const auto piece : pieces) {
    for (const std::uint8_t byte : piece) {
      const std::uint32_t b = at >= checksumAt && at < checksumAt + 4 ? 0 : byte;
      if ((at & 1) == 0) {
        low = b;
      } else {
        // Words are little-endian: a byte at an even place is the low half and the next byte the
        // high half. The carry is folded back at each step.
        sum += low | b << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
      }
      ++at;
    }
  }
  // An odd last byte counts as a word with a zero high half. Example: bytes 01 02 03 give 0x0201 +
  // 0x0003 = 0x0204, and adding the length 3 gives 0x0207.
  if ((at & 1) != 0) sum += low;
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + at);
}

// A section whose virtual size is zero is taken to span its file data in memory.
std::uint32_t PeResourceWriter::Section::VirtualEnd() const {
  return virtualAddress + (virtualSize != 0 ? virtualSize : rawSize);
}

bool PeResourceWriter::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// Resets every field first, so a failed Open leaves nothing from an earlier file. Only a view of
// `file` is kept, so the caller keeps its bytes alive through Rebuild.
bool PeResourceWriter::Open(std::span<const std::uint8_t> file) {
  *this = PeResourceWriter();
  file_ = file;
  bytes::ByteReader r(file);
  if (r.u16() != 0x5A4D) return Fail("not a program (no MZ signature)");
  r.seek(0x3C);
  const std::uint32_t peAt = r.u32();
  // The same place is read twice: first to turn away a 16-bit program with its own message, then
  // for the PE signature, where r.ok() catches an offset past the file's end.
  r.seek(peAt);
  if (r.u16() == 0x454E) return Fail("a 16-bit (NE) program");
  r.seek(peAt);
  if (!r.ok() || r.u32() != 0x00004550) return Fail("not a PE program (no PE signature)");
  // The file header is read in order: the machine, the section count, 12 bytes of time stamp and
  // symbol table fields, the optional header's size and the characteristics.
  fileHeaderAt_ = peAt + 4;
  r.skip(2);  // the machine
  const std::uint16_t sectionCount = r.u16();
  r.skip(12);
  const std::uint16_t optionalSize = r.u16();
  r.skip(2);
  optionalAt_ = r.offset();
  // A sub-reader limited to the stated size makes a field beyond that size fail optional.ok()
  // instead of reading into the section table.
  bytes::ByteReader optional = r.sub(optionalSize);
  if (!r.ok()) return Fail("the PE headers run past the end of the file");
  const std::uint16_t magic = optional.u16();
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return Fail("unknown optional header");
  plus_ = magic == kPe32PlusMagic;
  optional.seek(kSectionAlignment);
  sectionAlignment_ = optional.u32();
  fileAlignment_ = optional.u32();
  optional.seek(kSizeOfHeaders);
  headersSize_ = optional.u32();
  checksum_ = optional.u32();
  // Where the directory count lies and where the directories start differ by 16 between the two
  // header kinds, as the magic decided.
  optional.seek(plus_ ? 108 : 92);
  directoryCount_ = optional.u32();
  directoriesAt_ = optionalAt_ + (plus_ ? 112 : 96);
  if (!optional.ok() || directoryCount_ > kMaxDirectories ||
      directoryCount_ * 8 > optional.remaining()) {
    return Fail("the optional header is shorter than its data directories");
  }
  // These checks keep every later AlignUp and % by an alignment from dividing by zero.
  if (!PowerOfTwo(fileAlignment_) || fileAlignment_ > 0x10000 ||
      !PowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_) {
    return Fail("the file and section alignments are not powers of two, the one within the other");
  }
  sectionTableAt_ = optionalAt_ + optionalSize;
  // The section table follows the optional header directly, and headersSize_ must reach its end,
  // as r.offset() then shows.
  bytes::ByteReader table = r.sub(std::size_t{sectionCount} * kSectionBytes);
  if (!table.ok()) return Fail("the section table runs past the end of the file");
  if (headersSize_ < r.offset() || headersSize_ > file.size()) {
    return Fail("the size of the headers does not hold the section table, or exceeds the file");
  }
  std::uint32_t lastEnd = 0;
  for (std::size_t k = 0; k < sectionCount; ++k) {
    Section s;
    s.headerAt = sectionTableAt_ + k * kSectionBytes;
    table.skip(8);
    s.virtualSize = table.u32();
    s.virtualAddress = table.u32();
    s.rawSize = table.u32();
    s.rawOffset = table.u32();
    table.skip(12);
    s.characteristics = table.u32();
    const std::string which = "section " + std::to_string(k + 1);
    // Sections must follow one another in memory in table order, each section-aligned, none
    // starting before the previous end, and each ending within 32 bits. The raw checks apply only
    // to sections with file data.
    if (s.virtualAddress % sectionAlignment_ != 0 || s.virtualAddress < lastEnd ||
        std::uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize) > 0xFFFFFFFFu) {
      return Fail(which + " does not follow the one before it in memory, section-aligned");
    }
    // rawOffset is compared with the file size first, so the subtraction after it cannot wrap.
    if (s.rawSize != 0 && (s.rawOffset % fileAlignment_ != 0 || s.rawOffset < headersSize_ ||
                           s.rawOffset > file.size() || s.rawSize > file.size() - s.rawOffset)) {
      return Fail(which + "'s data does not lie file-aligned within the file after the headers");
    }
    lastEnd = s.VirtualEnd();
    sections_.push_back(s);
  }
  // Section data in the file never overlaps.
  std::vector<const Section*> byOffset;
  for (const auto& s : sections_) {
    if (s.rawSize != 0) byOffset.push_back(&s);
  }
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Section* a, const Section* b) { return a->rawOffset < b->rawOffset; });
  // Once the sections are sorted by file offset, comparing neighbours is enough to find any
  // overlap.
  for (std::size_t k = 1; k < byOffset.size(); ++k) {
    if (byOffset[k - 1]->rawOffset + byOffset[k - 1]->rawSize > byOffset[k]->rawOffset) {
      return Fail("the data of two sections overlap in the file");
    }
  }
  bytes::ByteReader image(file);
  image.seek(optionalAt_ + kSizeOfImage);
  // SizeOfImage must reach the end in memory of the last section, which the ordering checks above
  // make the greatest.
  if (image.u32() < lastEnd) return Fail("the image size is smaller than its sections");

  // A directory beyond the stated count reads as absent, (0, 0).
  const auto directory = [&](std::uint32_t index) -> std::pair<std::uint32_t, std::uint32_t> {
    if (index >= directoryCount_) return {0, 0};
    return {bytes::U32(file, directoriesAt_ + 8 * index),
            bytes::U32(file, directoriesAt_ + 8 * index + 4)};
  };
  // Plain locals: a lambda may not capture a structured binding before C++20 in every compiler.
  const auto resourceDirectory = directory(kResourceDirectory);
  const std::uint32_t resourceAt = resourceDirectory.first;
  const std::uint32_t resourceSize = resourceDirectory.second;
  // The resources must begin exactly at a section's start and end within that section's larger
  // extent, so that the whole section can be replaced.
  if (resourceAt != 0 && resourceSize != 0) {
    const auto holder = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
      return s.virtualAddress == resourceAt;
    });
    if (holder == sections_.end() ||
        std::uint64_t{resourceAt} + resourceSize > std::uint64_t{holder->virtualAddress} +
                                                        std::max(holder->virtualSize,
                                                                 holder->rawSize)) {
      return Fail("the resources do not fill a section of their own");
    }
    resourceSection_ = static_cast<int>(holder - sections_.begin());
  }
  const auto [certificateAt, certificateSize] = directory(kSecurityDirectory);
  if (certificateSize != 0) {
    const std::uint64_t dataEnd =
        byOffset.empty() ? headersSize_ : byOffset.back()->rawOffset + byOffset.back()->rawSize;
    // The certificate must start at or after the end of every section's data (or of the headers
    // when there is none) and end within the file, so Rebuild can drop it from what follows the
    // sections.
    if (certificateAt < dataEnd || std::uint64_t{certificateAt} + certificateSize > file.size()) {
      return Fail("the certificate does not lie after the sections within the file");
    }
    certificateAt_ = certificateAt;
    certificateSize_ = certificateSize;
  }
  return true;
}

std::optional<RebuiltProgram> PeResourceWriter::Rebuild(std::span<const ResourceToWrite> resources,
                                                        bool removeSignature,
                                                        std::string& why) const {
  // Without a file from Open, Rebuild reports Open's error, or "no program" when there was none.
  if (file_.empty()) {
    why = error_.empty() ? "no program" : error_;
    return std::nullopt;
  }
  if (Signed() && !removeSignature) {
    why = "the program is signed, and its signature would no longer hold";
    return std::nullopt;
  }
  // The directories keep the old root's characteristics, time stamp and version.
  static constexpr std::uint8_t kNoStamp[12] = {};
  std::span<const std::uint8_t> stamp(kNoStamp);
  if (resourceSection_ >= 0) {
    const Section& old = sections_[static_cast<std::size_t>(resourceSection_)];
    // Open requires the resources to start at the section's start, so its first 12 bytes are the
    // old root directory's characteristics, time stamp and versions; otherwise the stamp is zeros.
    if (old.rawSize >= 12) stamp = file_.subspan(old.rawOffset, 12);
  }
  const TreeWriter tree(resources, stamp);
  // Keeps the length far enough inside 32 bits that aligning it and adding an address cannot wrap.
  if (tree.Size() > 0x7FFFFFFF) {
    why = "the resources would exceed what a section can hold";
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(tree.Size());

  // Where the new section goes: in the old one's place when it is the last in memory or the new
  // one fits before the next; otherwise after every section, the old one kept in memory only.
  const std::size_t count = sections_.size();
  const auto rs = resourceSection_;
  bool inPlace = false;
  std::uint32_t address = 0;
  if (rs >= 0) {
    const Section& old = sections_[static_cast<std::size_t>(rs)];
    const bool last = static_cast<std::size_t>(rs) + 1 == count;
    // Example with section alignment 0x1000, the old section at 0x5000 and the next at 0x7000: a
    // 0x1800-byte tree rounds to 0x2000 and fits, but a 0x2001-byte one rounds to 0x3000 and is
    // placed after every section. The last section may always grow in place.
    inPlace = last || AlignUp(length, sectionAlignment_) <=
                          sections_[static_cast<std::size_t>(rs) + 1].virtualAddress -
                              old.virtualAddress;
    address = old.virtualAddress;
    // A section with nothing in the file has no place in it to fill.
    if (old.rawSize == 0) inPlace = false;
  }
  // Appending a section takes one more 40-byte entry in the table.
  const std::uint64_t tableEnd = sectionTableAt_ + kSectionBytes * (count + (inPlace ? 0 : 1));
  if (!inPlace) {
    // The new section's address: past the headers and past every section's end in memory,
    // section-aligned.
    std::uint64_t end = AlignUp(headersSize_, sectionAlignment_);
    for (const auto& s : sections_) end = std::max<std::uint64_t>(end, s.VirtualEnd());
    end = AlignUp(end, sectionAlignment_);
    // Open keeps all section data at or after the headers, so this stays headersSize_. The new
    // table entry must therefore fit inside the headers as they are, with only zeros where it
    // goes.
    std::uint64_t firstData = headersSize_;
    for (const auto& s : sections_) {
      if (s.rawSize != 0) firstData = std::min<std::uint64_t>(firstData, s.rawOffset);
    }
    const std::size_t newEntry = sectionTableAt_ + kSectionBytes * count;
    if (tableEnd > firstData ||
        std::any_of(file_.begin() + static_cast<std::ptrdiff_t>(newEntry),
                    file_.begin() + static_cast<std::ptrdiff_t>(tableEnd),
                    [](std::uint8_t b) { return b != 0; })) {
      why = "the headers have no room for another section";
      return std::nullopt;
    }
    if (end + length > 0xFFFFFFFFu) {
      why = "the program's image would exceed 4 GB";
      return std::nullopt;
    }
    address = static_cast<std::uint32_t>(end);
  }
  // Example: a tree of 0x1234 bytes with file alignment 0x200 takes 0x1400 bytes in the file,
  // 0x1CC of them zero padding.
  const std::uint32_t newRaw = static_cast<std::uint32_t>(AlignUp(length, fileAlignment_));

  RebuiltProgram out;
  // The owned buffers back the views in out.pieces. The headers copy is edited after its view is
  // added, and that view sees the edits.
  auto& headers = out.owned.emplace_back(file_.begin(), file_.begin() + headersSize_);
  auto& treeBytes = out.owned.emplace_back();
  std::vector<std::span<const std::uint8_t>> sectionPieces;
  tree.Write(address, treeBytes, sectionPieces);
  auto& padding = out.owned.emplace_back(newRaw - length, 0);
  if (!padding.empty()) sectionPieces.push_back(padding);

  // The file in order: each section's data in its place, what lies between kept, the rest
  // after the sections (an overlay, the certificate) last.
  struct Region {
    // Each kept range of the old file and how far it moved, for translating the old file offsets
    // that headers and debug entries hold.
    std::uint64_t at, end;  // in the old file
    std::int64_t shift;     // new place minus old
  };
  std::vector<Region> moved;
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < count; ++k) {
    if (sections_[k].rawSize != 0) order.push_back(k);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sections_[a].rawOffset < sections_[b].rawOffset;
  });
  std::vector<std::uint32_t> newOffsets(count, 0);
  out.pieces.push_back(headers);
  moved.push_back({0, headersSize_, 0});
  // oldAt is how far the old file has been consumed; newAt is the new file's length so far.
  std::uint64_t oldAt = headersSize_, newAt = headersSize_;
  // Empty or backward ranges add nothing, so callers may pass gaps that do not exist.
  const auto copy = [&](std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    out.pieces.push_back(file_.subspan(from, to - from));
    moved.push_back({from, to, static_cast<std::int64_t>(newAt) - static_cast<std::int64_t>(from)});
    newAt += to - from;
  };
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t k = order[n];
    const Section& s = sections_[k];
    // Bytes between one section's data and the next are kept as they are.
    copy(oldAt, s.rawOffset);
    oldAt = std::max<std::uint64_t>(oldAt, s.rawOffset);
    if (static_cast<int>(k) != rs) {
      newOffsets[k] = static_cast<std::uint32_t>(newAt);
      copy(s.rawOffset, std::uint64_t{s.rawOffset} + s.rawSize);
      oldAt = std::uint64_t{s.rawOffset} + s.rawSize;
      continue;
    }
    // The old resource data and its padding up to the next file-aligned place give way.
    const std::uint64_t next = n + 1 < order.size() ? sections_[order[n + 1]].rawOffset
                                                     : file_.size();
    // The old resource data and its padding up to the next file-aligned offset are dropped, but
    // never past the next section's data or the file's end. Example: data at 0x4000 of 0x1100
    // bytes, file alignment 0x200, next section at 0x5400: reading resumes at 0x5200, and 0x5200
    // to 0x5400 is kept as a gap.
    oldAt = std::min<std::uint64_t>(AlignUp(std::uint64_t{s.rawOffset} + s.rawSize, fileAlignment_),
                                    std::max<std::uint64_t>(next, std::uint64_t{s.rawOffset} + s.rawSize));
    // In place, the new section takes the old one's turn in file order, and later sections shift
    // by the difference in size.
    if (inPlace) {
      newOffsets[k] = static_cast<std::uint32_t>(newAt);
      out.pieces.insert(out.pieces.end(), sectionPieces.begin(), sectionPieces.end());
      newAt += newRaw;
    }
  }
  // The end of the sections' data: a new section goes there, then whatever followed.
  std::uint64_t dataEnd = headersSize_;
  for (const auto& s : sections_) {
    if (s.rawSize != 0) dataEnd = std::max<std::uint64_t>(dataEnd, std::uint64_t{s.rawOffset} + s.rawSize);
  }
  // When the resource section's data came last, the dropped padding may reach past every section's
  // end; raising dataEnd keeps it from being copied again as trailing data.
  if (rs >= 0 && sections_[static_cast<std::size_t>(rs)].rawSize != 0) {
    dataEnd = std::max(dataEnd, oldAt);
  }
  copy(oldAt, std::min<std::uint64_t>(dataEnd, file_.size()));
  oldAt = std::max(oldAt, dataEnd);
  std::uint32_t newSectionAt = 0;
  if (!inPlace) {
    // The new file is padded with zeros to a file-aligned length so the appended section starts
    // file-aligned.
    const std::uint64_t aligned = AlignUp(newAt, fileAlignment_);
    if (aligned != newAt) {
      out.pieces.push_back(out.owned.emplace_back(aligned - newAt, 0));
      newAt = aligned;
    }
    newSectionAt = static_cast<std::uint32_t>(newAt);
    out.pieces.insert(out.pieces.end(), sectionPieces.begin(), sectionPieces.end());
    newAt += newRaw;
  }
  // After the sections: the overlay, less the certificate when it is removed.
  if (Signed()) {  // only with removeSignature: see above
    // The certificate's bytes are skipped, and what follows them is still kept.
    copy(oldAt, certificateAt_);
    oldAt = std::max<std::uint64_t>(oldAt, std::uint64_t{certificateAt_} + certificateSize_);
  }
  copy(oldAt, file_.size());
  out.size = newAt;
  if (newAt > 0xFFFFFFFFu) {
    why = "the program would exceed 4 GB";
    return std::nullopt;
  }
  // An old file offset's new place, where its bytes were kept.
  const auto relocate = [&](std::uint64_t at) -> std::optional<std::uint32_t> {
    for (const auto& m : moved) {
      if (at >= m.at && at < m.end) return static_cast<std::uint32_t>(at + m.shift);
    }
    return std::nullopt;
  };

  // The headers to match.
  const std::size_t opt = optionalAt_;
  // SizeOfInitializedData changes by the raw size the resource section loses and gains when it is
  // marked as initialised data.
  std::uint32_t initialised = bytes::U32(headers, opt + kSizeOfInitialisedData);
  const auto setSection = [&](std::size_t at, std::uint32_t vsize, std::uint32_t va,
                              std::uint32_t raw, std::uint32_t offset) {
    Set32(headers, at + 8, vsize);
    Set32(headers, at + 12, va);
    Set32(headers, at + 16, raw);
    Set32(headers, at + 20, offset);
  };
  for (std::size_t k = 0; k < count; ++k) {
    const Section& s = sections_[k];
    if (static_cast<int>(k) == rs) continue;
    // Each other section's data offset moves with its bytes; the fields at 24 and 28 (relocations,
    // line numbers) are file offsets too.
    if (s.rawSize != 0) Set32(headers, s.headerAt + 20, newOffsets[k]);
    for (const std::size_t field : {std::size_t{24}, std::size_t{28}}) {  // relocations, lines
      const std::uint32_t at = bytes::U32(headers, s.headerAt + field);
      if (at != 0) Set32(headers, s.headerAt + field, relocate(at).value_or(0));
    }
  }
  if (rs >= 0) {
    const Section& old = sections_[static_cast<std::size_t>(rs)];
    // min keeps the subtraction from going below zero when the stated total was already smaller.
    if ((old.characteristics & kInitialisedData) != 0) initialised -= std::min(initialised, old.rawSize);
    if (inPlace) {
      setSection(old.headerAt, length, old.virtualAddress, newRaw, newOffsets[static_cast<std::size_t>(rs)]);
    } else {
      // Not in place: the old section keeps its range in memory, with the larger of its sizes as
      // its virtual size, but no file data, so later sections keep their addresses.
      setSection(old.headerAt, std::max(old.virtualSize, old.rawSize), old.virtualAddress, 0, 0);
    }
  }
  std::uint32_t characteristics = kInitialisedData | kReadable;
  if (!inPlace) {
    // The entry is zeroed so that pointers and counts the writer does not set stay zero.
    const std::size_t at = sectionTableAt_ + kSectionBytes * count;
    std::fill(headers.begin() + static_cast<std::ptrdiff_t>(at),
              headers.begin() + static_cast<std::ptrdiff_t>(at + kSectionBytes), 0);
    static constexpr char kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    // The appended section takes the old one's name and characteristics when there was one;
    // otherwise it is ".rsrc", readable initialised data.
    if (rs >= 0) {
      std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(sections_[static_cast<std::size_t>(rs)].headerAt),
                  8, headers.begin() + static_cast<std::ptrdiff_t>(at));
      characteristics = sections_[static_cast<std::size_t>(rs)].characteristics;
    } else {
      std::copy_n(kName, 8, headers.begin() + static_cast<std::ptrdiff_t>(at));
    }
    setSection(at, length, address, newRaw, newSectionAt);
    Set32(headers, at + 36, characteristics);
    // The section count grows by one in the copy of the headers only.
    Set16(headers, fileHeaderAt_ + kSectionCount, static_cast<std::uint32_t>(count + 1));
  } else if (rs >= 0) {
    characteristics = sections_[static_cast<std::size_t>(rs)].characteristics;
  }
  if ((characteristics & kInitialisedData) != 0) initialised += newRaw;
  Set32(headers, opt + kSizeOfInitialisedData, initialised);
  // SizeOfImage is recomputed from the headers and every section's end in memory, the in-place
  // resource section at its new length and an appended section at its own, rounded to the section
  // alignment.
  std::uint64_t imageEnd = AlignUp(headersSize_, sectionAlignment_);
  for (std::size_t k = 0; k < count; ++k) {
    const Section& s = sections_[k];
    const std::uint64_t end = static_cast<int>(k) == rs && inPlace
                                  ? std::uint64_t{s.virtualAddress} + length
                                  : s.VirtualEnd();
    imageEnd = std::max(imageEnd, end);
  }
  if (!inPlace) imageEnd = std::max<std::uint64_t>(imageEnd, std::uint64_t{address} + length);
  Set32(headers, opt + kSizeOfImage, static_cast<std::uint32_t>(AlignUp(imageEnd, sectionAlignment_)));
  if (directoryCount_ > kResourceDirectory) {
    // The resource directory names the start of the section and the tree's length. With two or
    // fewer directories Rebuild fails here, after the pieces are built.
    Set32(headers, directoriesAt_ + 8 * kResourceDirectory, length == 0 ? 0 : address);
    Set32(headers, directoriesAt_ + 8 * kResourceDirectory + 4, length);
  } else {
    why = "the program has no place for a resource directory in its headers";
    return std::nullopt;
  }
  if (Signed()) {
    // The certificate is no longer in the file, so its directory entry is cleared.
    Set32(headers, directoriesAt_ + 8 * kSecurityDirectory, 0);
    Set32(headers, directoriesAt_ + 8 * kSecurityDirectory + 4, 0);
  }
  // The symbol table pointer moves with its bytes, or becomes 0 when they were dropped.
  const std::uint32_t symbols = bytes::U32(headers, fileHeaderAt_ + kSymbolTable);
  if (symbols != 0) Set32(headers, fileHeaderAt_ + kSymbolTable, relocate(symbols).value_or(0));

  // Debug entries name their data by file offset too: those that moved are rewritten in a copy
  // of the section that holds them.
  if (directoryCount_ > kDebugDirectory) {
    // Read from the original file, whose directory entries the copy of the headers still matches
    // here.
    const std::uint32_t debugAt = bytes::U32(file_, directoriesAt_ + 8 * kDebugDirectory);
    const std::uint32_t debugSize = bytes::U32(file_, directoriesAt_ + 8 * kDebugDirectory + 4);
    for (std::size_t k = 0; k < count && debugSize != 0; ++k) {
      const Section& s = sections_[k];
      // Only a section other than the resources whose file data holds the whole debug directory is
      // used; the directory's address becomes an offset within that section's data.
      if (static_cast<int>(k) == rs || debugAt < s.virtualAddress ||
          debugAt - s.virtualAddress >= s.rawSize ||
          debugSize > s.rawSize - (debugAt - s.virtualAddress)) {
        continue;
      }
      const std::size_t first = s.rawOffset + (debugAt - s.virtualAddress);
      std::vector<std::uint8_t> copyOf(file_.begin() + s.rawOffset,
                                       file_.begin() + s.rawOffset + s.rawSize);
      bool changed = false;
      // In each 28-byte entry, the field at 24 is the file offset of its data; entries whose data
      // was dropped get 0.
      for (std::size_t e = 0; e + kDebugEntryBytes <= debugSize; e += kDebugEntryBytes) {
        const std::size_t field = first - s.rawOffset + e + 24;
        const std::uint32_t at = bytes::U32(copyOf, field);
        const std::uint32_t now = at == 0 ? 0 : relocate(at).value_or(0);
        if (now != at) {
          Set32(copyOf, field, now);
          changed = true;
        }
      }
      // Only the first section holding the directory is used; when nothing moved, its original
      // bytes stay in the output.
      if (!changed) break;
      const auto whole = file_.subspan(s.rawOffset, s.rawSize);
      // The piece to swap is found by identity: the view copy() made of that section's whole data.
      for (auto& piece : out.pieces) {
        if (piece.data() == whole.data() && piece.size() == whole.size()) {
          piece = out.owned.emplace_back(std::move(copyOf));
          break;
        }
      }
      break;
    }
  }
  // The checksum is recomputed only when the file had one, and only once every piece is final,
  // since it sums the whole output.
  if (checksum_ != 0) {
    Set32(headers, opt + kCheckSum, 0);
    Set32(headers, opt + kCheckSum, PeChecksum(out.pieces, opt + kCheckSum));
  }
  return out;
}
