#pragma once

// The icon checker: what other readers of an icon file will trip over, image by image, and a
// repaired copy where the faults allow one.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct IconFinding {
  int image = 0;  // the image's number from 1, or 0 for the file as a whole
  std::string text;
  // A harmless oddity (zero padding after the last image, as some tools leave) rather than a
  // fault readers trip over.
  bool note = false;
};

// Every fault and note found in the bytes of an icon file; empty when the file is sound. No two
// findings contradict each other: bytes after the last image are not counted when an image's
// data runs past the end (the file is cut short, not padded).
std::vector<IconFinding> CheckIconFile(std::span<const std::uint8_t> bytes);
// Whether any of the findings is a fault, not only a note.
inline bool HasFaults(const std::vector<IconFinding>& findings) {
  for (const IconFinding& f : findings)
    if (!f.note) return true;
  return false;
}

// The file rewritten without the faults CheckIconFile reports: directory entries taken from the
// images themselves, reserved fields 0, blocks back to back with nothing after them, duplicate,
// unreadable and oversized images left out, PNG images as 8-bit RGBA, the AND mask of 32-bit
// images made from their alpha, and a lone PNG picture wrapped as an icon. Throws
// IconRepairError when no image can be kept.
class IconRepairError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// What became of each image of the original in the repaired copy.
struct RepairedImage {
  int image = 0;     // its number in the original, from 1
  bool kept = false;
  std::string why;   // why it was dropped
};
std::vector<std::uint8_t> RepairIconFile(std::span<const std::uint8_t> bytes,
                                         std::vector<RepairedImage>* report = nullptr);
