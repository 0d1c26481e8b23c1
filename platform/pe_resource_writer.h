#pragma once

// The PE resource writer: a program (PE32 or PE32+) rebuilt with another set of resources. The
// resource section is written anew; every other byte keeps its meaning, and the headers that
// describe the file (section table, image size, initialised-data size, resource directory,
// certificate and debug places, checksum) are made to agree with the new layout. Headers that
// do not agree with the file to begin with are refused before anything is written.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/module.h"

// One resource to write; its bytes are kept alive by the caller until the program is written.
struct ResourceToWrite {
  ResourceKey type;
  ResourceKey name;
  std::uint32_t language = 0;
  std::uint32_t codePage = 0;
  std::span<const std::uint8_t> bytes;
};

// A rebuilt program: its bytes in pieces, one after another, viewing the original file and
// bytes of its own (so a large program is not copied whole once more in memory).
struct RebuiltProgram {
  std::vector<std::span<const std::uint8_t>> pieces;
  std::deque<std::vector<std::uint8_t>> owned;
  std::uint64_t size = 0;

  std::vector<std::uint8_t> Join() const;
};

class PeResourceWriter {
 public:
  // Reads and checks the program's headers and section table; false, with Error(), when it is
  // no PE file or they do not agree with the file or with one another.
  bool Open(std::span<const std::uint8_t> file);
  const std::string& Error() const { return error_; }

  // Whether the program carries a certificate (a signature) in its security directory.
  bool Signed() const { return certificateSize_ != 0; }

  // The program with exactly `resources`; a signature is dropped when `removeSignature` (a
  // signed program is otherwise refused, as its signature would no longer hold). Nothing, with
  // `why`, when it cannot be written.
  std::optional<RebuiltProgram> Rebuild(std::span<const ResourceToWrite> resources,
                                        bool removeSignature, std::string& why) const;

 private:
  struct Section {
    std::size_t headerAt = 0;  // of its 40-byte entry in the section table
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t characteristics = 0;
    std::uint32_t VirtualEnd() const;
  };
  bool Fail(std::string why);

  std::span<const std::uint8_t> file_;
  std::string error_;
  bool plus_ = false;
  std::size_t fileHeaderAt_ = 0;
  std::size_t optionalAt_ = 0;
  std::size_t directoriesAt_ = 0;
  std::uint32_t directoryCount_ = 0;
  std::size_t sectionTableAt_ = 0;
  std::uint32_t fileAlignment_ = 0;
  std::uint32_t sectionAlignment_ = 0;
  std::uint32_t headersSize_ = 0;
  std::uint32_t checksum_ = 0;
  std::vector<Section> sections_;  // in the order of the table, which is by address
  int resourceSection_ = -1;       // the section that holds the resource directory, if any
  std::uint32_t certificateAt_ = 0;
  std::uint32_t certificateSize_ = 0;
};

// The checksum the PE format keeps in its optional header, over the file's bytes with the
// checksum field (at `checksumAt`) taken as 0.
std::uint32_t PeChecksum(std::span<const std::span<const std::uint8_t>> pieces,
                         std::uint64_t checksumAt);
