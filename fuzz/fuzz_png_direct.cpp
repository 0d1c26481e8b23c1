// Arbitrary bytes through the direct PNG decoder: it refuses cleanly or decodes, and what it
// decodes is what libpng reads from the same bytes, pixel for pixel.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "icon/icon_detail.h"
#include "icon/png_direct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> direct;
  // Within the icon reader's sides, and a few megapixels: larger ones only cost the fuzzer time.
  const bool decoded = DecodeDirectPng(bytes, [&direct](std::uint32_t w, std::uint32_t h) {
    if (w > 16384 || h > 16384 || std::uint64_t{w} * h > 4'000'000)
      return static_cast<std::uint8_t*>(nullptr);
    direct.assign(std::size_t{w} * h * 4, 0);
    return direct.data();
  });
  if (!decoded) return 0;
  icon_detail::DecodedPng libpng;
  if (!icon_detail::DecodePngWithLibpng(bytes, libpng) || libpng.rgba != direct) std::abort();
  return 0;
}
