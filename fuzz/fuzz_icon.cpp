// Arbitrary bytes as an icon file: the file check, loading, rendering every image's colour and
// mask, and saving.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/scratch.h"
#include "icon/cFileIcon.h"
#include "platform/error.h"

namespace {

const std::string& SavePath() {
  static const std::string path = ScratchIconPath("fuzz_icon");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  cFileIcon icon;
  (void)icon.IsAnIconData(bytes);
  try {
    icon.LoadIconFromMemory(bytes, SavePath());
  } catch (const ClassError&) {
    return 0;
  }
  Surface surface(64, 64);
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    icon.DrawIconImage(surface, n, 0);
    icon.DrawIconImage(surface, n, 1, 3, 5, 40, 0, RasterOp::kSrcAnd);
    try {
      (void)icon.ImageColourCount(n);
    } catch (const ClassError&) {
      // 32-bit images overflow the count.
    }
  }
  try {
    icon.SaveIcon();
  } catch (const ClassError&) {
  }
  // What was written loads again as the same icon.
  cFileIcon again;
  if (again.LoadIcon(SavePath()) && again.IconFileBytes() != icon.IconFileBytes()) std::abort();
  ::unlink(SavePath().c_str());
  return 0;
}
