// cFileIcon: the ICO file format, its header and directory, loading and saving.
#include "icon/cFileIcon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "icon/icon_detail.h"
#include "platform/error.h"
#include "platform/files.h"

using namespace icon_detail;

namespace {

constexpr std::int64_t kHeaderBytes = 6;
constexpr std::int64_t kEntryBytes = 16;
constexpr std::int32_t kMaxCheckedCount = 256;

[[noreturn]] void Raise(std::int32_t offset, const std::string& description) {
  throw ClassError(cFileIcon::kErrorBase + offset, ErrorSource("cFileIcon"), description);
}
[[noreturn]] void FailLoad(const std::string& reason) {
  Raise(1050, "Failed to load icon: " + reason);
}

// The file check on the first bytes of a file of `size` bytes.
bool LooksLikeIcon(std::span<const std::uint8_t> b, std::int64_t size) {
  if (b.size() < 6) return false;
  const auto count = static_cast<std::int16_t>(U16(b, 4));
  if (U16(b, 0) != 0 || U16(b, 2) != 1 || count < 1 || count > kMaxCheckedCount) return false;
  for (std::int32_t k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(kHeaderBytes + kEntryBytes * k);
    if (at + kEntryBytes > b.size()) return false;
    const IconDirEntry e = ReadDirEntry(b, at);
    if (e.bWidth == 0 || e.bHeight == 0) continue;
    if (e.dwBytesInRes > 16 && e.dwImageOffset > 16 && e.dwBytesInRes >= size &&
        e.dwImageOffset >= size) {
      return false;
    }
  }
  return true;
}

// --- files ---------------------------------------------------------------------------------------

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens an existing regular file for reading; -1 when it cannot (a folder or a device is not a
// file we could read an icon from).
int OpenForReading(const std::string& path, std::int64_t& size) {
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

// Reads up to `limit` bytes from the start of the file; stops early at its end or on an error.
std::vector<std::uint8_t> ReadPrefix(int fd, std::int64_t limit) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

IconDirEntry icon_detail::ReadDirEntry(std::span<const std::uint8_t> b, std::size_t at) {
  IconDirEntry e;
  e.bWidth = b[at];
  e.bHeight = b[at + 1];
  e.bColorCount = b[at + 2];
  e.bReserved = b[at + 3];
  e.wPlanes = U16(b, at + 4);
  e.wBitCount = U16(b, at + 6);
  e.dwBytesInRes = static_cast<std::int32_t>(U32(b, at + 8));
  e.dwImageOffset = static_cast<std::int32_t>(U32(b, at + 12));
  return e;
}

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
  std::int64_t size = 0;
  const int fd = OpenForReading(sFile, size);
  if (fd < 0) return false;
  Fd file(fd);
  // Only the header and at most 256 entries are read; sizes are compared with the whole file.
  const auto head =
      ReadPrefix(file.get(), std::min(size, kHeaderBytes + kEntryBytes * kMaxCheckedCount));
  return LooksLikeIcon(head, size);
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
  std::int64_t size = 0;
  const int fd = OpenForReading(sFile, size);
  if (fd < 0) return false;
  Fd file(fd);
  // The whole file is read once; every size and offset is then checked against what was read.
  const auto bytes = ReadPrefix(file.get(), size);
  LoadIconFromMemory(bytes, sFile);
  return true;
}

void cFileIcon::LoadIconFromMemory(std::span<const std::uint8_t> b, const std::string& sFile) {
  fileName_ = sFile;
  resourceId_ = {};
  header_ = {};
  directory_.clear();
  blocks_.clear();

  // A file shorter than the header leaves the fields it lacks 0.
  std::uint8_t raw[6] = {};
  std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 6), raw);
  IconHeader header;
  header.idReserved = U16(raw, 0);
  header.idType = U16(raw, 2);
  header.idCount = static_cast<std::int16_t>(U16(raw, 4));
  if (header.idReserved != 0) FailLoad("File is not icon type (reserved member is 0)");
  if (header.idType != 1) FailLoad("File is not icon type (idType <> IMAGE_ICON)");
  if (header.idCount < 1) FailLoad("Icon contains no images.");

  const auto size = static_cast<std::int64_t>(b.size());
  std::vector<IconDirEntry> directory;
  directory.reserve(static_cast<std::size_t>(header.idCount));
  for (std::int32_t k = 0; k < header.idCount; ++k) {
    const std::int64_t at = kHeaderBytes + kEntryBytes * k;
    if (at + kEntryBytes > size) FailLoad("Icon Directory Array is Corrupt.");
    directory.push_back(ReadDirEntry(b, static_cast<std::size_t>(at)));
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
    const auto first = b.begin() + e.dwImageOffset;
    blocks.emplace_back(first, first + e.dwBytesInRes);
  }
  header_ = header;
  directory_ = std::move(directory);
  blocks_ = std::move(blocks);
}

std::vector<std::uint8_t> cFileIcon::IconFileBytes() const {
  std::int64_t total = kHeaderBytes + kEntryBytes * static_cast<std::int64_t>(directory_.size());
  for (const auto& block : blocks_) total += static_cast<std::int64_t>(block.size());
  if (total > std::numeric_limits<std::int32_t>::max()) {
    // The directory's 32-bit offsets could not address the blocks.
    Raise(1053, "General failure writing icon.");
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  PutU16(out, header_.idReserved);
  PutU16(out, header_.idType);
  PutU16(out, static_cast<std::uint16_t>(header_.idCount));
  auto offset = static_cast<std::uint32_t>(
      kHeaderBytes + kEntryBytes * static_cast<std::int64_t>(directory_.size()));
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    const auto& e = directory_[k];
    out.push_back(e.bWidth);
    out.push_back(e.bHeight);
    out.push_back(e.bColorCount);
    out.push_back(e.bReserved);
    PutU16(out, e.wPlanes);
    PutU16(out, e.wBitCount);
    PutU32(out, static_cast<std::uint32_t>(e.dwBytesInRes));
    PutU32(out, offset);
    offset += static_cast<std::uint32_t>(blocks_[k].size());
  }
  for (const auto& block : blocks_) out.insert(out.end(), block.begin(), block.end());
  return out;
}

bool cFileIcon::SaveIcon(const std::string& sFileName) {
  if (fileName_.empty() && sFileName.empty()) Raise(1051, "No filename specified.");
  if (header_.idCount == 0 || directory_.empty()) Raise(1052, "Icon contains no images.");
  if (!sFileName.empty()) fileName_ = sFileName;
  const auto bytes = IconFileBytes();
  switch (ReplaceFileContents(fileName_, bytes).failed) {
    case ReplaceStep::kTarget:
    case ReplaceStep::kCreate:
    case ReplaceStep::kRename:
      Raise(1052, "Couldn't open file for writing.");
    case ReplaceStep::kWrite:
      Raise(1053, "General failure writing icon.");
    case ReplaceStep::kNone:
      break;
  }
  // The directory now matches the file just written.
  auto offset = static_cast<std::int64_t>(
      kHeaderBytes + kEntryBytes * static_cast<std::int64_t>(directory_.size()));
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    directory_[k].dwImageOffset = static_cast<std::int32_t>(offset);
    offset += static_cast<std::int64_t>(blocks_[k].size());
  }
  return true;
}
