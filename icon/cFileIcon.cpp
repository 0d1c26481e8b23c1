// cFileIcon: the ICO file format, its header and directory, loading and saving.
#include "icon/cFileIcon.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "icon/icon_detail.h"
#include "platform/error.h"
#include "platform/files.h"

using namespace icon_detail;

namespace {

constexpr std::int32_t kMaxCheckedCount = 256;
// The file check lets an entry through whose size or offset is this small, whatever the file's
// size.
constexpr std::int32_t kCheckedSizeFloor = 16;

[[noreturn]] void Raise(std::int32_t offset, const std::string& description, int systemError = 0) {
  throw ClassError(cFileIcon::kErrorBase + offset, ErrorSource("cFileIcon"), description,
                   systemError);
}
[[noreturn]] void FailLoad(const std::string& reason) {
  Raise(1050, "Failed to load icon: " + reason);
}

// The file check on the first bytes of a file of `size` bytes.
bool LooksLikeIcon(std::span<const std::uint8_t> b, std::int64_t size) {
  bytes::ByteReader r(b);
  const IconHeader header = ico::ReadHeader(r);
  if (!r.ok() || header.idReserved != 0 || header.idType != ico::kIconType || header.idCount < 1 ||
      header.idCount > kMaxCheckedCount)
    return false;
  for (std::int32_t k = 0; k < header.idCount; ++k) {
    const std::optional<IconDirEntry> entry = ico::ReadDirEntry(r);
    if (!entry) return false;
    const IconDirEntry& e = *entry;
    if (e.bWidth == 0 || e.bHeight == 0) continue;
    if (e.dwBytesInRes > kCheckedSizeFloor && e.dwImageOffset > kCheckedSizeFloor &&
        e.dwBytesInRes >= size && e.dwImageOffset >= size) {
      return false;
    }
  }
  return true;
}

}  // namespace

// --- the object ----------------------------------------------------------------------------------

std::size_t cFileIcon::CheckIndex(std::int32_t nIndex) const {
  if (nIndex < 1 || nIndex > static_cast<std::int64_t>(directory_.size())) {
    throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cFileIcon");
  }
  return static_cast<std::size_t>(nIndex - 1);
}

const IconDirEntry& cFileIcon::DirEntry(std::int32_t nIndex) const {
  return directory_[CheckIndex(nIndex)];
}

std::span<const std::uint8_t> cFileIcon::ImageData(std::int32_t nIndex) const {
  return blocks_[CheckIndex(nIndex)];
}

bool cFileIcon::IsPngImage(std::int32_t nIndex) const {
  return IsPngBlock(blocks_[CheckIndex(nIndex)]);
}

bool cFileIcon::IsAnIconFile(const std::string& sFile) const {
  // Only the header and at most 256 entries are read; sizes are compared with the whole file.
  // A folder or a device is not a file we could read an icon from.
  const FileContents head = ReadFileContents(sFile, ico::FirstBlockOffset(kMaxCheckedCount));
  if (head.failed == ReadStep::kOpen) return false;
  return LooksLikeIcon(head.bytes, head.size);
}

bool cFileIcon::IsAnIconData(std::span<const std::uint8_t> bytes) const {
  return LooksLikeIcon(bytes, static_cast<std::int64_t>(bytes.size()));
}

bool cFileIcon::LoadIcon(const std::string& sFile) {
  fileName_ = sFile;
  resourceId_ = {};
  header_ = {};
  directory_.clear();
  blocks_.clear();
  // The whole file is read once; every size and offset is then checked against what was read
  // (after a failed read, against as much as came).
  const FileContents file = ReadFileContents(sFile);
  if (file.failed == ReadStep::kOpen) return false;
  LoadIconFromMemory(file.bytes, sFile);
  return true;
}

void cFileIcon::LoadIconFromMemory(std::span<const std::uint8_t> b, const std::string& sFile) {
  fileName_ = sFile;
  resourceId_ = {};
  header_ = {};
  directory_.clear();
  blocks_.clear();

  // A file shorter than the header leaves the fields it lacks 0.
  std::uint8_t raw[ico::kHeaderBytes] = {};
  std::copy_n(b.begin(), std::min<std::size_t>(b.size(), ico::kHeaderBytes), raw);
  bytes::ByteReader headerBytes(raw);
  const IconHeader header = ico::ReadHeader(headerBytes);
  if (header.idReserved != 0) FailLoad("File is not icon type (reserved member is 0)");
  if (header.idType != ico::kIconType) FailLoad("File is not icon type (idType <> IMAGE_ICON)");
  // 32,768 images or more, which the signed count cannot hold: no icon has so many.
  if (header.idCount < 0) FailLoad("Icon Directory Array is Corrupt.");
  if (header.idCount < 1) FailLoad("Icon contains no images.");

  const auto size = static_cast<std::int64_t>(b.size());
  bytes::ByteReader r(b);
  r.skip(ico::kHeaderBytes);
  std::vector<IconDirEntry> directory;
  directory.reserve(static_cast<std::size_t>(header.idCount));
  for (std::int32_t k = 0; k < header.idCount; ++k) {
    const std::optional<IconDirEntry> entry = ico::ReadDirEntry(r);
    if (!entry) FailLoad("Icon Directory Array is Corrupt.");
    directory.push_back(*entry);
  }

  std::int64_t total = 0;
  for (const auto& e : directory) {
    if (e.dwBytesInRes < 0 || e.dwImageOffset < 0 || e.dwImageOffset > size ||
        e.dwBytesInRes > size - e.dwImageOffset) {
      FailLoad("Icon Images Array is Corrupt.");
    }
    total += e.dwBytesInRes;
    if (total > kMaxTotalBlockBytes) FailLoad("Icon Images Array is Corrupt.");
  }
  std::vector<std::vector<std::uint8_t>> blocks;
  blocks.reserve(directory.size());
  for (const auto& e : directory) {
    const auto block =
        r.at(static_cast<std::size_t>(e.dwImageOffset), static_cast<std::size_t>(e.dwBytesInRes))
            .bytes(static_cast<std::size_t>(e.dwBytesInRes));
    blocks.emplace_back(block.begin(), block.end());
  }
  header_ = header;
  directory_ = std::move(directory);
  blocks_ = std::move(blocks);
}

std::vector<std::uint8_t> cFileIcon::IconFileBytes() const {
  std::int64_t total = ico::FirstBlockOffset(static_cast<std::int64_t>(directory_.size()));
  for (const auto& block : blocks_) total += static_cast<std::int64_t>(block.size());
  if (total > std::numeric_limits<std::int32_t>::max()) {
    // The directory's 32-bit offsets could not address the blocks.
    Raise(1053, "General failure writing icon.");
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  ico::PutHeader(out, header_);
  // Each entry with the offset its block is written at: back to back behind the directory.
  std::int64_t offset = ico::FirstBlockOffset(static_cast<std::int64_t>(directory_.size()));
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    IconDirEntry e = directory_[k];
    e.dwImageOffset = static_cast<std::int32_t>(offset);
    ico::PutDirEntry(out, e);
    offset += static_cast<std::int64_t>(blocks_[k].size());
  }
  for (const auto& block : blocks_) out.insert(out.end(), block.begin(), block.end());
  return out;
}

bool cFileIcon::SaveIcon(const std::string& sFileName) {
  if (fileName_.empty() && sFileName.empty()) Raise(1051, "No filename specified.");
  if (header_.idCount == 0 || directory_.empty()) Raise(1052, "Icon contains no images.");
  if (!sFileName.empty()) fileName_ = sFileName;
  const auto bytes = IconFileBytes();
  const ReplaceResult written = ReplaceFileContents(fileName_, bytes);
  switch (written.failed) {
    case ReplaceStep::kTarget:
    case ReplaceStep::kCreate:
    case ReplaceStep::kRename:
      Raise(1052, "Couldn't open file for writing.", written.error);
    case ReplaceStep::kWrite:
      Raise(1053, "General failure writing icon.", written.error);
    case ReplaceStep::kNone:
      break;
  }
  // The directory now matches the file just written.
  std::int64_t offset = ico::FirstBlockOffset(static_cast<std::int64_t>(directory_.size()));
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    directory_[k].dwImageOffset = static_cast<std::int32_t>(offset);
    offset += static_cast<std::int64_t>(blocks_[k].size());
  }
  return true;
}

void cFileIcon::AppendImage(IconDirEntry entry, std::vector<std::uint8_t> block) {
  // The header's count is signed: 32,767 images at most.
  if (directory_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
    throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  // The directory grows by one entry, which moves every block that far; the new block follows
  // the last one (or the directory).
  for (auto& e : directory_) {
    e.dwImageOffset = static_cast<std::int32_t>(std::int64_t{e.dwImageOffset} + ico::kEntryBytes);
  }
  std::int64_t offset = ico::FirstBlockOffset(1);
  if (!directory_.empty())
    offset = std::int64_t{directory_.back().dwImageOffset} + directory_.back().dwBytesInRes;
  entry.dwImageOffset = static_cast<std::int32_t>(offset);
  entry.dwBytesInRes = static_cast<std::int32_t>(block.size());
  directory_.push_back(entry);
  blocks_.push_back(std::move(block));
  header_.idCount = static_cast<std::int16_t>(directory_.size());
}
