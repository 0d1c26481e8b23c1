#include "cli/inputs.h"

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>

#include "cli/messages.h"
#include "cli/output.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "icon/cursor.h"
#include "picture/formats.h"
#include "picture/pictures.h"
#include "platform/error.h"
#include "platform/files.h"

namespace {

FileContents ReadIconInput(const std::string& path) {
  FileContents file = ReadFileContents(path);
  if (file.failed == ReadStep::kOpen) {
    Fail(path, "cannot open the icon file", SystemReason(file.error));
  }
  return file;
}

void LoadIconBytes(cFileIcon& icon, const FileContents& file, const std::string& path) {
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

}  // namespace

void LoadIconFile(cFileIcon& icon, const std::string& path) {
  // Read once: what the bytes are instead of an icon is told from the same bytes.
  LoadIconBytes(icon, ReadIconInput(path), path);
}

void FailFormat(const std::string& path, IconFormat format, const IconFormatError& e) {
  const std::string_view name = IconFormatName(format);
  Fail(path, "cannot read this " + std::string(name.substr(0, name.find(" ("))), e.what());
}

IconFormat LoadIconImages(cFileIcon& icon, const std::string& path, std::int32_t frame) {
  const FileContents file = ReadIconInput(path);
  const IconFormat format = IconFormatOf(file.bytes);
  try {
    if (format == IconFormat::Cur) {
      icon = ReadCursor(file.bytes).images;
      return format;
    }
    if (format == IconFormat::Ani) {
      AniFile ani = ReadAni(file.bytes);
      if (frame < 1 || static_cast<std::size_t>(frame) > ani.frames.size())
        Fail(path, "there is no frame " + std::to_string(frame) + ": the animated cursor has " +
                       std::to_string(ani.frames.size()) + " frames, 1 to " +
                       std::to_string(ani.frames.size()));
      icon = std::move(ani.frames[static_cast<std::size_t>(frame - 1)].images);
      return format;
    }
  } catch (const IconFormatError& e) {
    FailFormat(path, format, e);
  }
  LoadIconBytes(icon, file, path);
  return IconFormat::Ico;
}

std::string NotAPictureReason(const std::exception& e) {
  const auto* picture = dynamic_cast<const PictureError*>(&e);
  if (!picture) return {};
  const std::string& kind = picture->Found();
  if (kind == kIconFileContent) {
    return "this is an icon file; 'brennixico-cli render' draws its images";
  }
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

std::unique_ptr<QGuiApplication> StartOffscreenGui() {
  if (QGuiApplication::instance()) return nullptr;
  static int argc = 3;
  static char name[] = "brennixico-cli", platformOption[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}
