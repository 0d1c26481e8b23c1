// Arbitrary bytes through the macOS icon (.icns) reader: the entry walk, every image decoder (PNG,
// JPEG 2000, RLE colour and masks, ARGB) and the checker. A decoded image has the size its data
// declared, and never more than the largest side read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "icon/icns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)icns::CheckIcnsFile(bytes);
  std::vector<icns::Entry> entries;
  try {
    entries = icns::ReadEntries(bytes);
  } catch (const icns::IcnsError&) {
    return 0;
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    try {
      const RgbaBitmap image = icns::DecodeEntry(bytes, entries, k);
      const icns::Declared declared = icns::DeclaredSize(bytes, entries[k]);
      if (image.width != declared.width || image.height != declared.height) std::abort();
      if (image.width > icns::kMaxSide || image.height > icns::kMaxSide) std::abort();
      if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        std::abort();
    } catch (const icns::IcnsError&) {
    }
  }
  return 0;
}
