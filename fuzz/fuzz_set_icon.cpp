// Arbitrary bytes as a program to set an icon into: whatever the writer accepts must come out as
// a program whose headers it accepts again and from which our own reader gives back the icon,
// byte for byte.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/icon_group.h"
#include "platform/bytes.h"
#include "platform/error.h"
#include "platform/module.h"
#include "platform/pe_resource_writer.h"

namespace {

// A sound icon of two small bitmap images.
const cFileIcon& TheIcon() {
  static const cFileIcon icon = [] {
    cFileIcon i;
    i.AddImage(16, 16, 16);
    i.AddImage(32, 32, 2);
    return i;
  }();
  return icon;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> program(data, size);
  Module module;
  if (!module.OpenBytes(program) || module.Format() != ModuleFormat::kPe) return 0;
  PeResourceWriter writer;
  if (!writer.Open(program)) return 0;
  std::string why;
  const auto set = SetIconGroup(module, TheIcon(), std::nullopt, why);
  if (!set) return 0;
  const auto rebuilt = writer.Rebuild(set->resources, true, why);
  if (!rebuilt) return 0;
  const std::vector<std::uint8_t> out = rebuilt->Join();
  if (out.size() != rebuilt->size) std::abort();

  PeResourceWriter again;
  if (!again.Open(out) || again.Signed()) std::abort();
  Module reread;
  if (!reread.OpenBytes(out)) std::abort();
  // A text name that reads as "#" and a number cannot be asked for by name.
  if (!set->group.isNumber && !set->group.text.empty() && set->group.text[0] == u'#') return 0;
  // A name the original file cannot be asked for either (text that does not survive the trip
  // to UTF-8 and back) is a limit of names, not of the rewrite.
  if (!set->group.isNumber &&
      !module.Find(ResourceKey::Number(ResourceType::kGroupIcon),
                   ResourceKey::Parse(set->group.AsName()))) {
    return 0;
  }
  cFileIcon icon;
  try {
    if (!icon.LoadIconFromEXE(reread, 0, set->group.AsName())) std::abort();
  } catch (const ClassError&) {
    std::abort();
  }
  if (icon.IconFileBytes() != TheIcon().IconFileBytes()) std::abort();
  return 0;
}
