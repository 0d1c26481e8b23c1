// cFileIcon: an icon group read out of the resources of an executable or library.
#include <optional>
#include <utility>

#include "icon/cFileIcon.h"
#include "icon/icon_detail.h"
#include "icon/icon_group.h"
#include "platform/error.h"
#include "platform/module.h"

using namespace icon_detail;

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool cFileIcon::LoadIconFromEXE(const std::string& sFile, std::int32_t lpID,
                                const std::string& lpName) {
  Module module;
  module.Open(sFile);
  return LoadIconFromEXE(module, lpID, lpName);
}

bool cFileIcon::LoadIconFromEXE(const Module& module, std::int32_t lpID, const std::string& lpName,
                                std::string* why) {
  fileName_ = module.Path();
  resourceId_ = {};
  header_ = {};
  directory_.clear();
  blocks_.clear();
  const auto raise = [&](std::int32_t offset, const char* description, std::string reason,
                         int systemError = 0) {
    header_.idCount = 0;
    if (why != nullptr) *why = std::move(reason);
    throw ClassError(kErrorBase + offset, ErrorSource("cFileIcon"), description, systemError);
  };

  if (!module.IsOpen()) raise(1054, "Can't load library.", module.Error(), module.SystemError());
  const std::string name = lpID != 0 ? NumberName(lpID) : lpName;
  const std::string label = "icon group " + (lpID != 0 ? name : "'" + lpName + "'");
  if (lpID != 0) {
    resourceId_ = lpID;
  } else {
    resourceId_ = lpName;
  }
  const auto group = module.Find(ResourceKey::Number(ResourceType::kGroupIcon),
                                 ResourceKey::Parse(name));
  if (!group) raise(1055, "Can't find resource.", "the file has no " + label);
  std::string reason;
  const auto groupBytes = module.Load(*group, &reason);
  if (!groupBytes) raise(1056, "Can't load resource.", label + ": " + reason);

  // The header as it stands; a group too short even for it is damaged.
  bytes::ByteReader r(*groupBytes);
  if (!r.has(ico::kHeaderBytes)) {
    resourceId_ = {};
    raise(1057, "Failed to read bitmap bits from resource.",
          label + " holds " + Count(r.size(), "byte", "bytes") + ", too few for its header");
  }
  // Taken as it stands; the count holds only once every image is in.
  const IconHeader groupHeader = ico::ReadHeader(r);
  header_.idReserved = groupHeader.idReserved;
  header_.idType = groupHeader.idType;
  const std::int16_t said = groupHeader.idCount;
  if (said < 1) return false;

  // Every entry is looked at, even after one has failed, except where the group runs out or an
  // image cannot be reached at all; then the rest are not looked at.
  const auto count = static_cast<std::size_t>(said);
  std::vector<IconDirEntry> directory;
  std::vector<std::span<const std::uint8_t>> images;
  std::string failure;      // one that ends the look at the images
  std::string wrongSize;    // the first image of another size than its entry says
  std::int64_t total = 0;
  for (std::size_t k = 0; k < count && failure.empty(); ++k) {
    const std::string which = "image " + std::to_string(k + 1) + " of " + label;
    const std::optional<GroupIconDirEntry> entry = ico::ReadGroupEntry(r);
    if (!entry) {
      failure = label + " holds " + Count(k, "entry", "entries") + " where its header says " +
                std::to_string(count);
      break;
    }
    const GroupIconDirEntry& g = *entry;
    const std::string resource = NumberName(g.nID);
    const auto image = module.Find(ResourceKey::Number(ResourceType::kIcon),
                                   ResourceKey::Number(g.nID));
    if (!image) {
      failure = which + ": no icon resource " + resource;
      break;
    }
    auto imageBytes = module.Load(*image, &reason);
    if (!imageBytes) {
      failure = which + ": icon resource " + resource + ": " + reason;
      break;
    }
    // Where sizes come in whole units (NE files), the image is the entry's bytes at the start and
    // the rest, less than a unit, is padding.
    if (image->unit > 1 && g.dwBytesInRes > 0 &&
        static_cast<std::uint64_t>(g.dwBytesInRes) <= imageBytes->size() &&
        imageBytes->size() - static_cast<std::uint64_t>(g.dwBytesInRes) < image->unit) {
      imageBytes = imageBytes->first(static_cast<std::size_t>(g.dwBytesInRes));
    }
    if (imageBytes->empty() || static_cast<std::int64_t>(imageBytes->size()) != g.dwBytesInRes) {
      if (wrongSize.empty()) {
        wrongSize = which + ": icon resource " + resource + " holds " +
                    Count(imageBytes->size(), "byte", "bytes") + " where the group says " +
                    std::to_string(g.dwBytesInRes);
      }
      continue;
    }
    total += g.dwBytesInRes;
    directory.push_back(ico::DirEntryOf(g));
    images.push_back(*imageBytes);
  }
  if (failure.empty()) failure = wrongSize;
  if (failure.empty() && total > kMaxTotalBlockBytes) {
    failure = label + " adds up to more image bytes than an icon may hold";
  }
  if (!failure.empty()) {
    resourceId_ = {};
    raise(1057, "Failed to read bitmap bits from resource.", failure);
  }

  // The blocks lie back to back after the directory, as SaveIcon writes them.
  std::int64_t offset = ico::FirstBlockOffset(static_cast<std::int64_t>(count));
  std::vector<std::vector<std::uint8_t>> blocks;
  blocks.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    directory[k].dwImageOffset = static_cast<std::int32_t>(offset);
    offset += directory[k].dwBytesInRes;
    blocks.emplace_back(images[k].begin(), images[k].end());
  }
  directory_ = std::move(directory);
  blocks_ = std::move(blocks);
  header_.idCount = said;
  return true;
}

std::vector<std::uint8_t> IconGroupDirectory(const cFileIcon& icon,
                                             std::span<const std::uint16_t> ids) {
  std::vector<std::uint8_t> out;
  IconHeader header = icon.Header();
  header.idCount = static_cast<std::uint16_t>(icon.ImageCount());
  ico::PutHeader(out, header);
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    GroupIconDirEntry g = ico::GroupEntryOf(icon.DirEntry(n), ids[static_cast<std::size_t>(n - 1)]);
    const auto block = icon.ImageData(n);
    // Planes and bits as the image has them; a PNG image has one plane and its entry's depth.
    g.wPlanes = 1;
    if (const auto layout = dib::ReadIconLayout(block); layout && !IsPngBlock(block)) {
      g.wPlanes = layout->header.biPlanes;
      g.wBitCount = static_cast<std::uint16_t>(layout->bits);
    }
    g.dwBytesInRes = static_cast<std::int32_t>(block.size());
    ico::PutGroupEntry(out, g);
  }
  return out;
}
