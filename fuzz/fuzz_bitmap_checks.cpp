// Arbitrary bytes as a BMP, DIB, JPEG or GIF file: the structure checks must refuse cleanly or
// pass, and a BMP they pass decodes (16-bit) without reading outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "picture/bitmap_checks.h"

namespace {

template <typename Check>
bool Passes(Check check) {
  try {
    check();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void Bmp(std::span<const std::uint8_t> bytes) {
  if (!Passes([&] { CheckBmp(bytes); })) return;
  (void)Passes([&] {
    const std::optional<Picture> picture = DecodeSixteenBitBmp(bytes);
    if (picture && (picture->PixelWidth() <= 0 || picture->PixelHeight() <= 0)) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Bmp(bytes);
  if (IsHeaderlessDib(bytes)) {
    const std::vector<std::uint8_t> file = WithFileHeader(bytes);
    if (file.size() != bytes.size() + 14) std::abort();
    Bmp(file);
  }
  (void)Passes([&] { CheckJpeg(bytes); });
  (void)Passes([&] { CheckGif(bytes); });
  return 0;
}
