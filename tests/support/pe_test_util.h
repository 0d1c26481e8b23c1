#pragma once

// Helpers for tests of executables: the fixture libraries, running icoutils' wrestool, and a
// small writer of PE files whose resource directory the test lays out byte by byte (for shapes
// no linker writes).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace petest {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(BRX_SOURCE_DIR) / "tests/fixtures/libraries" / name;
}
inline std::filesystem::path SharedExecutable(const std::string& name) {
  return std::filesystem::path(BRX_FIXTURES) / "executables" / name;
}
// The libraries made by make_fixtures.py (PE32+ and PE32) and the two real executables.
inline std::vector<std::filesystem::path> OurLibraries() {
  return {Fixture("groups_x64.dll"), Fixture("groups_x86.dll")};
}

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Standard output and error of a shell command, and its exit status.
struct Output {
  int status = -1;
  std::string text;
  std::string error;
};
inline Output RunShell(const std::string& command) {
  const ProcessResult run = RunProcess({"/bin/sh", "-c", command});
  return {run.exitCode, run.out, run.err};
}

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A resource directory laid out by hand. The root directory sits at offset 0 with room for
// `rootEntries` entries; everything else is appended and addressed by the offset returned.
class Tree {
 public:
  static constexpr std::uint32_t kDir = 0x80000000u;  // high bit: a directory, or a text name

  explicit Tree(std::size_t rootEntries) : bytes_(16 + 8 * rootEntries, 0) {}

  // A directory of (name, target) entries; its counts as given, or as many ids as entries.
  std::uint32_t Directory(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                          int named = 0, int ids = -1) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    WriteDirectory(at, entries, named, ids);
    return at;
  }
  void Root(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, int named = 0,
            int ids = -1) {
    WriteDirectory(0, entries, named, ids);
  }
  // A data entry naming bytes at `rva`.
  std::uint32_t Data(std::uint32_t rva, std::uint32_t size) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    Put32(bytes_, at, rva);
    Put32(bytes_, at + 4, size);
    Put32(bytes_, at + 12, 0);
    return at;
  }
  // A text name: its length (or the length said), then UTF-16 units.
  std::uint32_t Name(const std::u16string& text, int saidLength = -1) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    Put16(bytes_, at, static_cast<std::uint32_t>(saidLength < 0 ? text.size() : saidLength));
    for (std::size_t k = 0; k < text.size(); ++k) Put16(bytes_, at + 2 + 2 * k, text[k]);
    return at;
  }
  // Raw bytes (a resource's contents) in the tree's section.
  std::uint32_t Raw(const Bytes& data) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return at;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void WriteDirectory(std::size_t at,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                      int named, int ids) {
    Put32(bytes_, at, 0);
    Put32(bytes_, at + 4, 0);
    Put32(bytes_, at + 8, 0);
    Put16(bytes_, at + 12, static_cast<std::uint32_t>(named));
    Put16(bytes_, at + 14, static_cast<std::uint32_t>(ids < 0 ? entries.size() - named : ids));
    for (std::size_t k = 0; k < entries.size(); ++k) {
      Put32(bytes_, at + 16 + 8 * k, entries[k].first);
      Put32(bytes_, at + 20 + 8 * k, entries[k].second);
    }
  }
  Bytes bytes_;
};

// Where the tree's section lies in the images MakePe writes.
inline constexpr std::uint32_t kSectionRva = 0x1000;
inline constexpr std::uint32_t kSectionFileOffset = 0x200;

// A PE32 or PE32+ file with one section holding `tree` at kSectionRva, named as the resource
// directory. The offsets of its fields, for tests that damage them:
struct PeLayout {
  static constexpr std::size_t kPeHeader = 0x80;
  static constexpr std::size_t kSectionCount = kPeHeader + 6;
  static constexpr std::size_t kOptionalSize = kPeHeader + 20;
  static constexpr std::size_t kOptional = kPeHeader + 24;
};
inline Bytes MakePe(bool plus, const Bytes& tree) {
  Bytes b(kSectionFileOffset, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, PeLayout::kPeHeader);
  Put32(b, PeLayout::kPeHeader, 0x00004550);
  Put16(b, PeLayout::kPeHeader + 4, plus ? 0x8664 : 0x14C);
  Put16(b, PeLayout::kSectionCount, 1);
  const std::uint32_t optionalSize = plus ? 240 : 224;
  Put16(b, PeLayout::kOptionalSize, optionalSize);
  const std::size_t opt = PeLayout::kOptional;
  Put16(b, opt, plus ? 0x20B : 0x10B);
  Put32(b, opt + 60, kSectionFileOffset);  // size of the headers
  const std::size_t directories = opt + (plus ? 112 : 96);
  Put32(b, directories - 4, 16);
  Put32(b, directories + 16, kSectionRva);
  Put32(b, directories + 20, static_cast<std::uint32_t>(tree.size()));
  const std::size_t section = opt + optionalSize;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (std::size_t k = 0; k < 8; ++k) b[section + k] = static_cast<std::uint8_t>(name[k]);
  const auto raw = static_cast<std::uint32_t>((tree.size() + 0x1FF) & ~std::size_t{0x1FF});
  Put32(b, section + 8, static_cast<std::uint32_t>(tree.size()));
  Put32(b, section + 12, kSectionRva);
  Put32(b, section + 16, raw);
  Put32(b, section + 20, kSectionFileOffset);
  b.insert(b.end(), tree.begin(), tree.end());
  b.resize(kSectionFileOffset + raw, 0);
  return b;
}

}  // namespace petest
