// Arbitrary bytes as the NE part of a 16-bit program: after a fixed MZ stub that points at them,
// the NE header and resource table are read, every resource loaded, and every icon group read
// into an icon.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "platform/module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kStub = 0x40;
  std::vector<std::uint8_t> file(kStub, 0);
  file[0] = 'M';
  file[1] = 'Z';
  file[0x3C] = kStub;
  file.insert(file.end(), data, data + size);

  Module module;
  if (!module.OpenBytes(file, "fuzz.icl")) {
    if (module.Error().empty()) std::abort();  // every refusal says why
    return 0;
  }
  for (const auto& r : module.Resources()) {
    if (r.where.unit == 0 || r.where.unit > (1u << 16)) std::abort();
    const auto found = module.Find(r.type, r.name);
    if (!found) std::abort();  // every resource stored is found by its names
    std::string why;
    const auto bytes = module.Load(r.where, &why);
    if (!bytes) {
      if (why.empty()) std::abort();
      continue;
    }
    // Within the file, and all of the resource but at most a missing part of its last unit.
    const bool inside = bytes->data() >= file.data() && bytes->data() + bytes->size() <= file.data() + file.size();
    if (!inside || bytes->size() > r.where.size || r.where.size - bytes->size() >= r.where.unit) {
      std::abort();
    }
  }
  for (const auto& name : module.Names(ResourceKey::Number(ResourceType::kGroupIcon))) {
    cFileIcon icon;
    std::string why;
    try {
      if (icon.LoadIconFromEXE(module, 0, name.AsName(), &why) && icon.ImageCount() > 0) {
        (void)icon.IconFileBytes();
      }
    } catch (const ClassError&) {
      if (icon.ImageCount() != 0 || why.empty()) std::abort();  // failures leave no images
    }
  }
  return 0;
}
