#include "cli/inputs.h"

#include <algorithm>
#include <filesystem>

#include "cli/messages.h"
#include "cli/output.h"
#include "icon/cFileIcon.h"
#include "picture/formats.h"
#include "platform/error.h"
#include "platform/files.h"

void LoadIconFile(cFileIcon& icon, const std::string& path) {
  // Read once: what the bytes are instead of an icon is told from the same bytes.
  const FileContents file = ReadFileContents(path);
  if (file.failed == ReadStep::kOpen) {
    Fail(path, "cannot open the icon file", SystemReason(file.error));
  }
  try {
    icon.LoadIconFromMemory(file.bytes, path);
  } catch (const ClassError& e) {
    std::string reason;
    if (!icon.IsAnIconData(file.bytes)) {
      const std::string kind = DescribeContent(file.bytes);
      if (!kind.empty()) reason = "this is " + kind + ", not an icon file";
    }
    Fail(path, e, reason);
  }
}

std::string NotAPictureReason(const std::string& path) {
  // One read tells both; no icon file comes near the limit.
  constexpr std::int64_t kLargestLook = std::int64_t{64} << 20;
  const FileContents file = ReadFileContents(path, kLargestLook);
  if (!file) return {};
  if (cFileIcon().IsAnIconData(file.bytes)) {
    return "this is an icon file; 'brennixico-cli render' draws its images";
  }
  const std::string kind = DescribeContent(file.bytes);
  // The loader has said all there is to say about pictures, metafiles and empty files.
  if (kind.empty() || kind.ends_with("picture") || kind.ends_with("metafile") ||
      kind == "an empty file") {
    return {};
  }
  return "this is " + kind;
}

bool HasPictureExtension(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return !extension.empty() && IsPictureExtension(std::string_view(extension).substr(1));
}

std::vector<std::string> PicturesInFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> pictures;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) || !HasPictureExtension(it->path().string())) continue;
    pictures.push_back(it->path().string());
  }
  if (ec) Fail(folder, "cannot read the folder", ec.message());
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}
