// Arbitrary bytes as an EMF: the record check must refuse cleanly or pass; what it passes is
// rewritten (pens, markers) into an EMF that passes it again, whole, and that libemf2svg then
// turns into SVG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "picture/emf_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)LooksLikeEmf(bytes);
  std::size_t length = 0;
  try {
    length = CheckEmf(bytes);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (length == 0 || length > size) std::abort();
  (void)ReadEmfHeader(bytes);
  std::vector<char> playable = PlayableEmf(bytes, length);
  const std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(playable.data()),
                                          playable.size());
  try {
    if (CheckEmf(out) != out.size()) std::abort();
  } catch (const std::runtime_error&) {
    std::abort();
  }
  (void)EmfToSvg(playable);
  return 0;
}
