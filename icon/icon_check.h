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
};

// Every fault found in the bytes of an icon file; empty when the file is sound.
std::vector<IconFinding> CheckIconFile(std::span<const std::uint8_t> bytes);

// The file rewritten without the faults CheckIconFile reports: directory entries taken from the
// images themselves, reserved fields 0, blocks back to back with nothing after them, duplicate,
// unreadable and oversized images left out, PNG images as 8-bit RGBA, the AND mask of 32-bit
// images made from their alpha, and a lone PNG picture wrapped as an icon. Throws
// IconRepairError when no image can be kept.
class IconRepairError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
std::vector<std::uint8_t> RepairIconFile(std::span<const std::uint8_t> bytes);
