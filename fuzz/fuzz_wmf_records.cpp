// Arbitrary bytes as a WMF: the record check must refuse cleanly or pass; what it passes is
// rewritten into a WMF that passes it again, whole, and that libwmf then plays (into its own SVG
// writer: ours needs Qt, which the fuzz build leaves out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "picture/wmf_records.h"

// After our headers: libwmf names its integer types U16 and U32 as macros.
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace {

void Play(std::vector<unsigned char>& file) {
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None || !api) {
    if (api) wmf_api_destroy(api);
    return;
  }
  wmf_svg_t* svg = WMF_SVG_GetData(api);
  svg->out = wmf_stream_create(api, nullptr);  // in memory
  if (wmf_mem_open(api, file.data(), static_cast<long>(file.size())) == wmf_E_None) {
    wmfD_Rect box{};
    if (wmf_scan(api, 0, &box) == wmf_E_None) {
      svg->bbox = box;
      float width = 0, height = 0;
      wmf_size(api, &width, &height);
      svg->width = static_cast<unsigned int>(width) % 4096;
      svg->height = static_cast<unsigned int>(height) % 4096;
      wmf_play(api, 0, &box);
    }
    wmf_mem_close(api);
  }
  char* written = nullptr;
  unsigned long length = 0;
  if (svg->out) wmf_stream_destroy(api, svg->out, &written, &length);
  if (written) wmf_free(api, written);
  wmf_api_destroy(api);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)LooksLikeWmf(bytes);
  (void)ReadWmfPlaceable(bytes);
  std::size_t length = 0;
  try {
    length = CheckWmf(bytes);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (length == 0 || length > size) std::abort();
  std::vector<unsigned char> playable = PlayableWmf(bytes, length);
  try {
    if (CheckWmf(playable) != playable.size()) std::abort();
  } catch (const std::runtime_error&) {
    std::abort();
  }
  Play(playable);
  return 0;
}
