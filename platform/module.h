#pragma once

// An executable or library (PE32 or PE32+, or a 16-bit NE file such as an .icl icon library)
// opened as data: its resources found by type and name, their bytes and sizes. No byte of the
// file is ever run, and every offset, size, count and address the file states is checked against
// the file before anything is read there.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The name of a resource, or of a resource type: a number, or a text (UTF-16 as stored).
struct ResourceKey {
  bool isNumber = false;
  std::uint32_t number = 0;
  std::u16string text;

  static ResourceKey Number(std::uint32_t n) { return {true, n, {}}; }
  // A name as the resource calls take it: "#" and a decimal number stands for that number,
  // anything else is a text (UTF-8 here).
  static ResourceKey Parse(std::string_view name);

  // Texts match without regard to the case of the letters A to Z.
  bool Matches(const ResourceKey& other) const;
  // The number in decimal (without "#") or the text as UTF-8.
  std::string ToString() const;
  // The name as Parse takes it back: "#" and the number, or the text.
  std::string AsName() const;
};

// "#" and `number` in decimal: the name that stands for a numbered resource.
std::string NumberName(std::int64_t number);

// Resource types the icon library asks for.
namespace ResourceType {
inline constexpr std::uint32_t kIcon = 3;
inline constexpr std::uint32_t kGroupIcon = 14;
}  // namespace ResourceType

// Where a resource's bytes are said to lie: an address in the loaded image (PE) or an offset in
// the file (NE), and a length.
struct ResourceLocation {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t language = 0;
  // The code page a PE data entry names (kept by the resource writer).
  std::uint32_t codePage = 0;
  // NE files state places and lengths in whole units of their alignment, so the data itself may
  // end up to unit - 1 bytes before `size`.
  std::uint32_t unit = 1;
};

// One resource as the file stores it, in one language.
struct ModuleResource {
  ResourceKey type;
  ResourceKey name;
  ResourceLocation where;
};

enum class ModuleFormat { kNone, kPe, kNe };

class Module {
 public:
  Module();
  ~Module();
  Module(Module&&) noexcept;
  Module& operator=(Module&&) noexcept;

  // Opens the file (mapped, read-only) and reads its headers and resource directory. False when
  // it is no executable we can read; Error() then says why.
  bool Open(const std::string& path);
  // The same over bytes the caller keeps alive while the module is used.
  bool OpenBytes(std::span<const std::uint8_t> bytes, std::string path = {});
  void Close();

  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  // Why the last Open failed, in words.
  const std::string& Error() const { return error_; }
  // The system's error code (errno) when the last Open failed in a system call; 0 otherwise.
  int SystemError() const { return systemError_; }
  ModuleFormat Format() const { return format_; }

  // The resource of `type` called `name`; where it exists in several languages the
  // language-neutral one, else the one with the lowest language id. Nothing when there is none;
  // `why`, when given, then says so in words.
  std::optional<ResourceLocation> Find(const ResourceKey& type, const ResourceKey& name,
                                       std::string* why = nullptr) const;
  // The bytes of a found resource: a view into the file. Nothing when they do not lie wholly in
  // the file's data.
  std::optional<std::span<const std::uint8_t>> Load(const ResourceLocation& where,
                                                    std::string* why = nullptr) const;
  // The names of every resource of `type`, in the order the file stores them.
  std::vector<ResourceKey> Names(const ResourceKey& type) const;
  // Every resource in every language, in the order the file stores them.
  const std::vector<ModuleResource>& Resources() const { return resources_; }
  // The whole file.
  std::span<const std::uint8_t> FileBytes() const { return file_; }

 private:
  struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
  };
  // A key with its case folded, so that equal keys compare equal in the index.
  using FoldedKey = std::u16string;
  struct TypeNode {
    ResourceKey type;
    std::vector<ResourceKey> names;  // in the order stored
  };

  // Bytes [at, end) of the file.
  struct Span {
    std::uint64_t at = 0;
    std::uint64_t end = 0;
  };

  bool Parse();
  bool ParsePe(std::size_t peAt);
  bool ReadResources(std::uint32_t rva);
  // Finds each resource by type and name, as the resource calls do, in resources_.
  void Index();
  // Where `rva` lies in the file, up to the end of the file's data for its section (or headers).
  std::optional<Span> Locate(std::uint32_t rva) const;
  // The file offset of [rva, rva + size), when that range lies within one section's data in the
  // file (or within the headers).
  std::optional<std::uint64_t> FileOffset(std::uint32_t rva, std::uint32_t size) const;
  bool Fail(std::string why, int systemError = 0);

  struct Mapping;
  std::unique_ptr<Mapping> mapping_;
  std::span<const std::uint8_t> file_;
  std::string path_;
  std::string error_;
  int systemError_ = 0;
  std::uint32_t headersSize_ = 0;
  std::vector<Section> sections_;
  ModuleFormat format_ = ModuleFormat::kNone;
  std::vector<ModuleResource> resources_;
  // For each of resources_, the directory of languages it was stored in: one name found
  // twice in a type is the first such directory's.
  std::vector<std::size_t> nameSlots_;
  std::vector<TypeNode> types_;
  std::map<FoldedKey, std::size_t> typeIndex_;
  // Where each resource lies, by type and name; the first of equal names stored wins.
  std::map<std::pair<FoldedKey, FoldedKey>, ResourceLocation> index_;
};
