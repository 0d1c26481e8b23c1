// Module: the resources of a PE32 or PE32+ file, read as data through its section table, or of
// an NE file through its resource table.
#include "platform/module.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/bytes.h"
#include "platform/pe_layout.h"
#include "platform/checked.h"
#include "platform/ne_resources.h"

namespace {

using pe::kHighBit;
using pe::kPe32Magic;
using pe::kPe32PlusMagic;
using pe::kResourceDirectory;
using pe::kSectionBytes;

constexpr std::size_t kDirectoryHeaderBytes = 16;
constexpr std::size_t kDirectoryEntryBytes = 8;
constexpr std::size_t kDataEntryBytes = 16;
// The directory entries read while opening one file. Real files hold a few thousand resources;
// directories that share or overlap entries could otherwise make a small file cost billions.
constexpr std::size_t kMaxEntriesRead = std::size_t{1} << 19;

std::string Hex(std::uint64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  return "0x" + std::string(buffer, ec == std::errc() ? end : buffer);
}

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Numbers and texts kept apart by a first unit no text key starts with here.
std::u16string Fold(const ResourceKey& key) {
  if (key.isNumber) {
    return {u'#', static_cast<char16_t>(key.number >> 16),
            static_cast<char16_t>(key.number & 0xFFFF)};
  }
  std::u16string folded(1, u'$');
  folded += key.text;
  std::transform(folded.begin(), folded.end(), folded.begin(), AsciiUpper);
  return folded;
}

// Malformed sequences become U+FFFD, one for each byte that starts none.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x7F >> extra);
    bool good = (lead < 0x80 || lead >= 0xC2) && lead < 0xF5 && i + extra < text.size();
    for (std::size_t k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!good || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half of a pair
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// One directory entry as stored: a name (number or offset of a text) and what it leads to
// (a deeper directory or a data entry).
struct RawEntry {
  std::uint32_t name = 0;
  std::uint32_t target = 0;
  bool NamedByText() const { return (name & kHighBit) != 0; }
  bool LeadsToDirectory() const { return (target & kHighBit) != 0; }
  std::uint32_t Offset() const { return target & ~kHighBit; }
};

// Reads the resource tree, which is offsets relative to its own start, with a budget of
// entries so that no shape of directories makes the walk long.
class TreeReader {
 public:
  explicit TreeReader(std::span<const std::uint8_t> tree) : tree_(tree) {}

  // The entries of the directory at `offset`, or nothing (with `why`) when it does not fit.
  std::optional<std::vector<RawEntry>> Directory(std::uint32_t offset, std::string& why) {
    bytes::ByteReader header = bytes::ByteReader(tree_).at(offset, kDirectoryHeaderBytes);
    header.skip(12);
    const std::size_t count = std::size_t{header.u16()} + header.u16();
    if (!header.ok()) {
      why = "a resource directory at " + Hex(offset) + " lies outside the file";
      return std::nullopt;
    }
    if (count > kMaxEntriesRead - read_) {
      why = "the resource directories hold more entries than any real file";
      return std::nullopt;
    }
    bytes::ByteReader list = bytes::ByteReader(tree_).at(
        std::size_t{offset} + kDirectoryHeaderBytes, count * kDirectoryEntryBytes);
    if (!list.ok()) {
      why = "the " + std::to_string(count) + " entries of the resource directory at " +
            Hex(offset) + " run past the end of the file";
      return std::nullopt;
    }
    read_ += count;
    std::vector<RawEntry> entries(count);
    for (auto& e : entries) {
      e.name = list.u32();
      e.target = list.u32();
    }
    return entries;
  }

  std::optional<ResourceKey> Name(const RawEntry& e, std::string& why) const {
    if (!e.NamedByText()) return ResourceKey::Number(e.name);
    // A text: its length in 16-bit units, then the units.
    const std::uint32_t at = e.name & ~kHighBit;
    bytes::ByteReader text(tree_);
    text.seek(at);
    const std::uint16_t length = text.u16();
    bytes::ByteReader units = text.sub(std::size_t{length} * 2);
    if (!units.ok()) {
      why = "a resource name at " + Hex(at) + " runs past the end of the file";
      return std::nullopt;
    }
    ResourceKey key;
    key.text.resize(length);
    for (auto& unit : key.text) unit = units.u16();
    return key;
  }

  std::optional<ResourceLocation> Data(std::uint32_t offset, std::string& why) const {
    bytes::ByteReader entry = bytes::ByteReader(tree_).at(offset, kDataEntryBytes);
    ResourceLocation where;
    where.address = entry.u32();
    where.size = entry.u32();
    where.codePage = entry.u32();
    if (!entry.ok()) {
      why = "a resource data entry at " + Hex(offset) + " lies outside the file";
      return std::nullopt;
    }
    return where;
  }

 private:
  std::span<const std::uint8_t> tree_;
  std::size_t read_ = 0;
};

}  // namespace

// --- names ---------------------------------------------------------------------------------------

ResourceKey ResourceKey::Parse(std::string_view name) {
  if (name.size() > 1 && name[0] == '#' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A number too large for an identifier matches nothing rather than another resource.
    std::uint64_t n = 0;
    for (char c : name.substr(1)) {
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
    }
    return Number(static_cast<std::uint32_t>(n));
  }
  return {false, 0, Utf8ToUtf16(name)};
}

bool ResourceKey::Matches(const ResourceKey& other) const {
  if (isNumber != other.isNumber) return false;
  if (isNumber) return number == other.number;
  return std::equal(text.begin(), text.end(), other.text.begin(), other.text.end(),
                    [](char16_t a, char16_t b) { return AsciiUpper(a) == AsciiUpper(b); });
}

std::string ResourceKey::ToString() const {
  return isNumber ? std::to_string(number) : Utf16ToUtf8(text);
}

std::string ResourceKey::AsName() const { return isNumber ? NumberName(number) : ToString(); }

std::string NumberName(std::int64_t number) {
  // Appended, not `"#" + text`, which GCC 12 misreads at -O2 (-Wrestrict).
  std::string name(1, '#');
  name += std::to_string(number);
  return name;
}

// --- the file ------------------------------------------------------------------------------------

// A read-only private mapping of a whole file, unmapped on every way out.
struct Module::Mapping {
  void* address = MAP_FAILED;
  std::size_t length = 0;
  ~Mapping() {
    if (address != MAP_FAILED) ::munmap(address, length);
  }
};

Module::Module() = default;
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

bool Module::Fail(std::string why, int systemError) {
  const std::string path = std::move(path_);
  Close();
  path_ = path;
  error_ = std::move(why);
  systemError_ = systemError;
  return false;
}

void Module::Close() {
  mapping_.reset();
  file_ = {};
  path_.clear();
  error_.clear();
  systemError_ = 0;
  headersSize_ = 0;
  format_ = ModuleFormat::kNone;
  resources_.clear();
  nameSlots_.clear();
  sections_.clear();
  types_.clear();
  typeIndex_.clear();
  index_.clear();
}

bool Module::IsOpen() const { return !file_.empty(); }

bool Module::Open(const std::string& path) {
  Close();
  path_ = path;
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int openError = path.empty() ? ENOENT : errno;
    return Fail(path.empty() ? "no file named" : std::strerror(openError), openError);
  }
  struct stat st {};
  const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!isFile || st.st_size <= 0) {
    ::close(fd);
    return Fail(!isFile ? "not a regular file" : "the file is empty");
  }
  auto mapping = std::make_unique<Mapping>();
  mapping->length = static_cast<std::size_t>(st.st_size);
  mapping->address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
  const int mapError = errno;
  ::close(fd);
  if (mapping->address == MAP_FAILED) return Fail(std::strerror(mapError), mapError);
  file_ = {static_cast<const std::uint8_t*>(mapping->address), mapping->length};
  mapping_ = std::move(mapping);
  return Parse();
}

bool Module::OpenBytes(std::span<const std::uint8_t> bytes, std::string path) {
  Close();
  path_ = std::move(path);
  if (bytes.empty()) return Fail("the file is empty");
  file_ = bytes;
  return Parse();
}

bool Module::Parse() {
  bytes::ByteReader file(file_);
  if (file.u16() != 0x5A4D) return Fail("not an executable (no MZ signature)");
  file.seek(0x3C);
  const std::uint32_t headerAt = file.u32();
  file.seek(headerAt);
  const std::uint16_t signature = file.u16();
  if (file.ok() && signature == kNeSignature) {
    std::string why;
    if (!ReadNeResources(file_, headerAt, resources_, why)) return Fail(why);
    format_ = ModuleFormat::kNe;
    nameSlots_.resize(resources_.size());
    for (std::size_t k = 0; k < nameSlots_.size(); ++k) nameSlots_[k] = k;
    Index();
    return true;
  }
  if (!file.ok() || signature != 0x4550 || file.u16() != 0) {
    return Fail("not a PE or NE executable (no PE or NE signature at " + Hex(headerAt) + ")");
  }
  return ParsePe(file.offset());
}

bool Module::ParsePe(std::size_t fileHeaderAt) {
  bytes::ByteReader file(file_);
  file.seek(fileHeaderAt);
  // The file header.
  file.skip(2);
  const std::uint16_t sectionCount = file.u16();
  file.skip(12);
  const std::uint16_t optionalSize = file.u16();
  file.skip(2);
  bytes::ByteReader optional = file.sub(optionalSize);
  if (!file.ok()) return Fail("the PE headers run past the end of the file");

  const std::uint16_t magic = optional.u16();
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    return Fail("unknown optional header (magic " + Hex(magic) + ")");
  }
  // The two kinds differ in the width of a few fields before the data directories.
  const bool plus = magic == kPe32PlusMagic;
  optional.seek(60);
  headersSize_ = optional.u32();
  optional.seek(plus ? 108 : 92);
  const std::uint32_t directoryCount = optional.u32();
  std::uint32_t resourceRva = 0, resourceSize = 0;
  if (directoryCount > kResourceDirectory) {
    optional.skip(8 * kResourceDirectory);
    resourceRva = optional.u32();
    resourceSize = optional.u32();
  }
  if (!optional.ok()) return Fail("the optional header is shorter than its fields");

  bytes::ByteReader table = file.sub(std::size_t{sectionCount} * kSectionBytes);
  if (!table.ok()) return Fail("the section table runs past the end of the file");
  sections_.resize(sectionCount);
  for (auto& s : sections_) {
    table.skip(12);
    s.virtualAddress = table.u32();
    s.rawSize = table.u32();
    s.rawOffset = table.u32();
    table.skip(16);
  }
  format_ = ModuleFormat::kPe;
  if (resourceRva == 0 || resourceSize == 0) return true;  // no resources at all
  if (!ReadResources(resourceRva)) return false;
  Index();
  return true;
}

std::optional<Module::Span> Module::Locate(std::uint32_t rva) const {
  // The region of the image that holds `rva`: a section's data in the file, or the headers.
  std::uint64_t start = 0, length = 0, fileAt = 0;
  const auto section = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
    return rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize;
  });
  if (section != sections_.end()) {
    start = section->virtualAddress;
    length = section->rawSize;
    fileAt = section->rawOffset;
  } else if (rva < headersSize_) {
    length = headersSize_;
  } else {
    return std::nullopt;
  }
  // Only as much of the region as the file holds.
  const CheckedInt at = CheckedInt(fileAt) + (CheckedInt(rva) - start);
  const CheckedInt regionEnd = CheckedInt(fileAt) + length;
  if (!at.ok() || !regionEnd.ok()) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(regionEnd.Saturated(), file_.size());
  if (static_cast<std::uint64_t>(at.Saturated()) > end) return std::nullopt;
  return Span{static_cast<std::uint64_t>(at.Saturated()), end};
}

std::optional<std::uint64_t> Module::FileOffset(std::uint32_t rva, std::uint32_t size) const {
  const auto span = Locate(rva);
  if (!span || size > span->end - span->at) return std::nullopt;
  return span->at;
}

bool Module::ReadResources(std::uint32_t rva) {
  // The tree runs from its start to the end of the section's data that holds it.
  const auto span = Locate(rva);
  if (!span) return Fail("the resource directory's address " + Hex(rva) + " lies in no section");
  TreeReader tree(file_.subspan(span->at, span->end - span->at));

  // Exactly three levels, type, name and language, so no directory can lead the walk back.
  std::string why;
  const auto types = tree.Directory(0, why);
  if (!types) return Fail(why);
  std::size_t slot = 0;
  for (const RawEntry& t : *types) {
    const auto type = tree.Name(t, why);
    if (!type) return Fail(why);
    if (!t.LeadsToDirectory()) return Fail("resource type " + type->ToString() + " has no names");
    const auto names = tree.Directory(t.Offset(), why);
    if (!names) return Fail(why);
    for (const RawEntry& n : *names) {
      const auto name = tree.Name(n, why);
      if (!name) return Fail(why);
      if (!n.LeadsToDirectory()) {
        return Fail("resource " + name->ToString() + " of type " + type->ToString() +
                    " has no language directory");
      }
      const auto languages = tree.Directory(n.Offset(), why);
      if (!languages) return Fail(why);
      for (const RawEntry& l : *languages) {
        // Only numbered languages that lead to data name something that can be loaded.
        if (l.NamedByText() || l.LeadsToDirectory()) continue;
        auto where = tree.Data(l.Offset(), why);
        if (!where) return Fail(why);
        where->language = l.name;
        resources_.push_back({*type, *name, *where});
        nameSlots_.push_back(slot);
      }
      ++slot;
    }
  }
  return true;
}

void Module::Index() {
  // Per directory of languages: the language-neutral one (0) when present, else the lowest id.
  std::map<std::size_t, std::size_t> chosen;  // slot -> resource
  for (std::size_t k = 0; k < resources_.size(); ++k) {
    const auto [place, added] = chosen.emplace(nameSlots_[k], k);
    if (!added && resources_[k].where.language < resources_[place->second].where.language) {
      place->second = k;
    }
  }
  // In the order stored; a type stored twice is one type, and of equal names the first wins.
  for (const auto& [slot, k] : chosen) {
    const ModuleResource& r = resources_[k];
    const FoldedKey typeKey = Fold(r.type);
    const auto [place, added] = typeIndex_.emplace(typeKey, types_.size());
    if (added) types_.push_back({r.type, {}});
    if (index_.emplace(std::pair{typeKey, Fold(r.name)}, r.where).second) {
      types_[place->second].names.push_back(r.name);
    }
  }
}

// --- finding and loading -------------------------------------------------------------------------

std::optional<ResourceLocation> Module::Find(const ResourceKey& type, const ResourceKey& name,
                                             std::string* why) const {
  const auto found = index_.find(std::pair{Fold(type), Fold(name)});
  if (found != index_.end()) return found->second;
  if (why != nullptr) {
    *why = "no resource " + std::string(name.isNumber ? "#" : "") + name.ToString() +
           " of type " + type.ToString();
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> Module::Load(const ResourceLocation& where,
                                                          std::string* why) const {
  if (format_ == ModuleFormat::kNe) {
    // The last resource's padding to a whole unit may be missing at the end of the file.
    const auto end =
        static_cast<std::uint64_t>((CheckedInt(where.address) + where.size).Saturated());
    if (where.address <= file_.size() && end - std::min<std::uint64_t>(end, file_.size()) <
                                             where.unit) {
      const std::uint64_t inFile = std::min<std::uint64_t>(end, file_.size()) - where.address;
      return file_.subspan(where.address, static_cast<std::size_t>(inFile));
    }
    if (why != nullptr) {
      *why = "its " + std::to_string(where.size) + " bytes at " + Hex(where.address) +
             " run past the end of the file";
    }
    return std::nullopt;
  }
  const auto at = FileOffset(where.address, where.size);
  if (!at) {
    if (why != nullptr) {
      *why = "its " + std::to_string(where.size) + " bytes at address " + Hex(where.address) +
             " lie outside the file's data";
    }
    return std::nullopt;
  }
  return file_.subspan(*at, where.size);
}

std::vector<ResourceKey> Module::Names(const ResourceKey& type) const {
  const auto found = typeIndex_.find(Fold(type));
  return found == typeIndex_.end() ? std::vector<ResourceKey>{} : types_[found->second].names;
}
