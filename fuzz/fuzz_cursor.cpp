// Arbitrary bytes through the cursor reader: what it accepts has every hotspot inside its image,
// draws without reading outside a block, and written again reads back with the same hotspots.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "icon/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CursorFile cursor;
  try {
    cursor = ReadCursor(bytes, size % 2 == 0);
  } catch (const IconFormatError&) {
    return 0;
  }
  if (cursor.hotspots.size() != cursor.entries.size() ||
      cursor.images.ImageCount() != static_cast<std::int32_t>(cursor.entries.size()))
    std::abort();
  for (std::int32_t n = 1; n <= cursor.images.ImageCount(); ++n) {
    const Surface image = cursor.images.ImageBitmap(n);
    const ico::Hotspot h = cursor.hotspots[static_cast<std::size_t>(n - 1)];
    if (!image.Empty() && (h.x >= image.Width() || h.y >= image.Height())) std::abort();
    (void)cursor.images.ImageBitmap(n, 1);
  }
  const CursorFile again = ReadCursor(CursorFileBytes(cursor.images, cursor.hotspots));
  if (again.hotspots != cursor.hotspots) std::abort();
  return 0;
}
