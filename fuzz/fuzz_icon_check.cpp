// Arbitrary bytes through the icon checker and its repair: a repaired file is one the checker
// finds sound, and repairing it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "icon/icon_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)CheckIconFile(bytes);
  std::vector<std::uint8_t> repaired;
  try {
    repaired = RepairIconFile(bytes);
  } catch (const IconRepairError&) {
    return 0;
  }
  if (!CheckIconFile(repaired).empty()) std::abort();
  if (RepairIconFile(repaired) != repaired) std::abort();
  return 0;
}
