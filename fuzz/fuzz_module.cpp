// Arbitrary bytes as an executable: the module's headers and resource directory, every icon
// group read into an icon, and the first one saved and read back as an icon file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/scratch.h"
#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "platform/module.h"

namespace {

const std::string& SavePath() {
  static const std::string path = ScratchIconPath("fuzz_module");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Module module;
  if (!module.OpenBytes(std::span<const std::uint8_t>(data, size), "fuzz.dll")) return 0;

  // Every image resource's bytes, where they lie in the input.
  const ResourceKey iconType = ResourceKey::Number(ResourceType::kIcon);
  for (const auto& name : module.Names(iconType)) {
    const auto where = module.Find(iconType, name);
    if (!where) std::abort();  // a listed name is found
    if (const auto bytes = module.Load(*where)) {
      const bool inside = bytes->data() >= data && bytes->data() + bytes->size() <= data + size;
      // All of it, or (where sizes come in units) all but a missing part of the last unit.
      const bool whole = bytes->size() <= where->size && where->size - bytes->size() < where->unit;
      if (!whole || !inside) std::abort();
    }
  }

  bool saved = false;
  for (const auto& name : module.Names(ResourceKey::Number(ResourceType::kGroupIcon))) {
    cFileIcon icon;
    std::string why;
    try {
      if (!icon.LoadIconFromEXE(module, 0, name.AsName(), &why)) continue;
    } catch (const ClassError&) {
      if (icon.ImageCount() != 0 || why.empty()) std::abort();  // failures leave no images
      continue;
    }
    if (saved) continue;
    saved = true;
    try {
      icon.SaveIcon(SavePath());
    } catch (const ClassError&) {
      continue;
    }
    // What was written loads again as the same icon, unless the group's header (taken as it
    // stands) says it is no icon.
    const bool iconHeader = icon.Header().idReserved == 0 && icon.Header().idType == 1;
    cFileIcon again;
    try {
      if (!again.LoadIcon(SavePath()) || again.IconFileBytes() != icon.IconFileBytes()) std::abort();
      if (!iconHeader) std::abort();
    } catch (const ClassError&) {
      if (iconHeader) std::abort();
    }
    ::unlink(SavePath().c_str());
  }
  return 0;
}
