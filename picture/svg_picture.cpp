/*
 * Recognises SVG documents and loads them from a file or from memory, refusing oversized ones
 * before handing the bytes to the Qt picture module, which does the parsing and is asked for only
 * when an SVG needs it.
 */
#include "picture/svg_picture.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "picture/pictures.h"
#include "picture/qt_module.h"
#include "platform/files.h"

namespace {

// An SVG file larger than this is not a drawing meant for an icon.
constexpr std::int64_t kMaxSvgBytes = 64 << 20;

[[noreturn]] void Failure(const std::string& path, const std::string& why) {
  throw PictureError("cannot load picture \"" + path + "\": " + why);
}

}  // namespace

bool LooksLikeSvg(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        std::min<std::size_t>(bytes.size(), 4096));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  // Only the first 4096 bytes, after a byte-order mark and leading whitespace, are examined: they
  // must start with '<' and contain "<svg", so a root tag placed later is not recognised.
  if (first == std::string_view::npos || text[first] != '<') return false;
  return text.find("<svg") != std::string_view::npos;
}

Picture LoadSvgPicture(const std::string& path) {
  const FileContents file = ReadFileContents(path, kMaxSvgBytes + 1, false);
  if (!file) {
    if (file.error == ENOENT) Failure(path, "the file does not exist");
    Failure(path, std::generic_category().message(file.error));
  }
  return LoadSvgPictureFromMemory(file.bytes, path);
}

Picture LoadSvgPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (static_cast<std::int64_t>(bytes.size()) > kMaxSvgBytes)
    Failure(name, "the SVG file is larger than 64 MB");
  return RequireQtPictureModule(name).LoadSvg(bytes, name);
}
