// An icon file set into a program's resources as one icon group.
#include "icon/icon_group.h"

#include <algorithm>
#include <map>
#include <set>

#include "icon/icon_detail.h"

namespace {

const ResourceKey kIconType = ResourceKey::Number(ResourceType::kIcon);
const ResourceKey kGroupType = ResourceKey::Number(ResourceType::kGroupIcon);

// The icon resources a group's bytes list.
std::vector<std::uint16_t> ListedImages(std::span<const std::uint8_t> group) {
  std::vector<std::uint16_t> ids;
  bytes::ByteReader r(group);
  // Skips the 4 bytes before the 16-bit count, then the 12 bytes of each entry before its 16-bit
  // id; a group shorter than its count gives only the ids read before the reader fails.
  r.skip(4);
  const std::uint16_t count = r.u16();
  for (std::uint16_t k = 0; k < count; ++k) {
    r.skip(12);
    const std::uint16_t id = r.u16();
    if (!r.ok()) break;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::optional<IconGroupSet> SetIconGroup(const Module& program, const cFileIcon& icon,
                                         const std::optional<ResourceKey>& group,
                                         std::string& why) {
  IconGroupSet out;
  const auto groups = program.Names(kGroupType);
  // The named group, else the first one Names returns, else number 1; added is set whenever Find
  // misses, which includes a named group that is absent.
  out.group = group ? *group : groups.empty() ? ResourceKey::Number(1) : groups.front();
  const auto chosen = program.Find(kGroupType, out.group);
  out.added = !chosen.has_value();

  // Every resource's bytes; the group's old images are noted, and images other groups list.
  struct Loaded {
    const ModuleResource* resource;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Loaded> loaded;
  std::set<std::uint16_t> oldImages, keptImages;
  // The first resource that cannot be loaded ends the call with nothing, and its name and type go
  // into why.
  for (const auto& r : program.Resources()) {
    std::string reason;
    const auto bytes = program.Load(r.where, &reason);
    if (!bytes) {
      why = "resource " + r.name.AsName() + " of type " + r.type.AsName() + ": " + reason;
      return std::nullopt;
    }
    loaded.push_back({&r, *bytes});
    if (!r.type.Matches(kGroupType)) continue;
    // Ids listed by the target group go to oldImages, those of any other group to keptImages; an
    // id in both sets is kept below.
    for (const std::uint16_t id : ListedImages(*bytes)) {
      (r.name.Matches(out.group) ? oldImages : keptImages).insert(id);
    }
  }
  std::set<std::uint16_t> used;
  for (const auto& l : loaded) {
    const auto& r = *l.resource;
    const bool oldGroup = r.type.Matches(kGroupType) && r.name.Matches(out.group);
    // Only a 16-bit-numbered icon that the old group lists and no other group lists is dropped and
    // counted: with id 5 listed by the old group alone, icon 5 goes.
    const bool oldImage = r.type.Matches(kIconType) && r.name.isNumber &&
                          r.name.number <= 0xFFFF &&
                          oldImages.count(static_cast<std::uint16_t>(r.name.number)) != 0 &&
                          keptImages.count(static_cast<std::uint16_t>(r.name.number)) == 0;
    if (oldImage) ++out.imagesRemoved;
    if (oldGroup || oldImage) continue;
    if (r.type.Matches(kIconType) && r.name.isNumber) {
      // Numbers above 0xFFFF are clamped, which only marks 0xFFFF as taken for the fresh numbers.
      used.insert(static_cast<std::uint16_t>(std::min<std::uint32_t>(r.name.number, 0xFFFF)));
    }
    out.resources.push_back({r.type, r.name, r.where.language, r.where.codePage, l.bytes});
  }
  // The language: the chosen group's, else that of the program's icon resources, else neutral.
  std::uint32_t language = 0;
  if (chosen) {
    language = chosen->language;
  } else if (const auto icons = program.Names(kIconType); !icons.empty()) {
    language = program.Find(kIconType, icons.front())->language;
  }
  // Fresh numbers from 1 that clash with no icon resource kept.
  std::uint16_t next = 1;
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    while (next != 0 && used.count(next) != 0) ++next;
    if (next == 0) {
      why = "the program has no icon resource numbers left for " +
            std::to_string(icon.ImageCount()) + " images";
      return std::nullopt;
    }
    out.ids.push_back(next++);
  }
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    out.resources.push_back({kIconType, ResourceKey::Number(out.ids[static_cast<std::size_t>(n - 1)]),
                             language, 0, icon.ImageData(n)});
  }
  out.resources.push_back(
      {kGroupType, out.group, language, 0, out.owned.emplace_back(IconGroupDirectory(icon, out.ids))});
  return out;
}
