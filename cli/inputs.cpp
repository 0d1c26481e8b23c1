/*
 * Turns command operands into bytes and loaded objects. ReadInput reads a named file, or standard
 * input for "-" (read once per run), and every failure becomes a CliFailure through Fail with a
 * plain reason. LoadIconImages picks its reader by the leading bytes: cursor, animated cursor, or
 * else the icon class. ExpandIconInputs and PicturesInFolder replace a folder by the files in it,
 * chosen by extension. LoadPaletteFile hands a palette file to the palette class as CR LF text,
 * and StartOffscreenGui creates a Qt application on the offscreen platform when none exists.
 */
#include "cli/inputs.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "cli/messages.h"
#include "cli/output.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "icon/cursor.h"
#include "palette/cPalette.h"
#include "picture/formats.h"
#include "picture/pictures.h"
#include "platform/error.h"
#include "platform/files.h"

// Reading goes through ReadInput, so "-", folders and unreadable files fail the way they do there.
void LoadIconFile(cFileIcon& icon, const std::string& path) {
  LoadIconBytes(icon, ReadInput(path).bytes, path);
}

const FileContents& ReadStandardInput() {
  // Standard input may be a pipe, a FIFO or a file; it is read whole either way, and no more
  // than a file given by name could sensibly hold. A pipe can be read only once, so the first
  // reading is kept for whoever asks again in this run.
  static const FileContents input = [] {
    // One byte more than the limit is asked for, so an input larger than the limit can be told
    // apart from one exactly at it.
    FileContents read = ReadFileContents("/dev/stdin", kMaxStandardInputBytes + 1, false);
    // The read succeeded but ran past the limit; it is recorded as a read failure with EFBIG, so
    // ReadInput reports it like any other read error.
    if (read && static_cast<std::int64_t>(read.bytes.size()) > kMaxStandardInputBytes) {
      read.failed = ReadStep::kRead;
      read.error = EFBIG;
    }
    return read;
  }();
  return input;
}

FileContents ReadInput(const std::string& path) {
  // For "-" the kept first reading is copied into the result, so each caller gets its own
  // FileContents.
  FileContents file = IsStandardInput(path) ? ReadStandardInput() : ReadFileContents(path);
  if (file.failed == ReadStep::kNone) return file;
  std::error_code ec;
  // A folder is reported as such whether the read gave EISDIR or the path turns out to be a
  // directory. The ec keeps is_directory from throwing.
  if (file.error == EISDIR || std::filesystem::is_directory(path, ec))
    Fail(path, "a folder; give the icon files in it");
  // Fail throws, so only one of these calls runs and the function never returns normally after a
  // failure.
  if (IsStandardInput(path)) Fail("standard input", "cannot read it", SystemReason(file.error));
  Fail(path, "cannot read the file", SystemReason(file.error));
}

void LoadIconBytes(cFileIcon& icon, std::span<const std::uint8_t> bytes, const std::string& path) {
  // Empty input is refused before the class sees it, with "it is empty" as the reason.
  if (bytes.empty()) Fail(ShownName(path), "not an icon file", "it is empty");
  try {
    icon.LoadIconFromMemory(bytes, path);
  } catch (const ClassError& e) {
    std::string reason;
    // DescribeContent is asked what the bytes are only when the class's own test says they are no
    // icon data. A damaged real icon keeps the class's message alone.
    if (!icon.IsAnIconData(bytes)) {
      const std::string kind = DescribeContent(bytes);
      if (!kind.empty()) reason = "it is " + kind;
    }
    Fail(ShownName(path), e, reason);
  }
}

std::string FormatWithArticle(IconFormat format) {
  const std::string name(IconFormatName(format));
  // Only the first letter decides the article, and only lowercase vowels count, so "icon (ICO)"
  // gives "an icon (ICO)".
  return (name.find_first_of("aeiou") == 0 ? "an " : "a ") + name;
}

void FailFormat(const std::string& path, IconFormat format, const IconFormatError& e) {
  const std::string_view name = IconFormatName(format);
  // The name is cut before " (", so "cursor (CUR)" gives "cannot read this cursor", with the
  // reader's text as the reason.
  Fail(ShownName(path), "cannot read this " + std::string(name.substr(0, name.find(" ("))),
       e.what());
}

IconFormat LoadIconImages(cFileIcon& icon, const std::string& path, std::int32_t frame) {
  const FileContents file = ReadInput(path);
  const IconFormat format = IconFormatOf(file.bytes);
  try {
    if (format == IconFormat::Cur) {
      icon = ReadCursor(file.bytes).images;
      return format;
    }
    if (format == IconFormat::Ani) {
      AniFile ani = ReadAni(file.bytes);
      // frame counts from 1: with 4 frames, 0 or 5 fails and 4 takes frames[3].
      if (frame < 1 || static_cast<std::size_t>(frame) > ani.frames.size())
        Fail(ShownName(path), "there is no frame " + std::to_string(frame) +
                                  "; the animated cursor has " +
                                  std::to_string(ani.frames.size()));
      icon = std::move(ani.frames[static_cast<std::size_t>(frame - 1)].images);
      return format;
    }
  } catch (const IconFormatError& e) {
    FailFormat(path, format, e);
  }
  // Every format other than the two cursor kinds, Unknown included, falls through to the icon
  // class and is reported as Ico.
  LoadIconBytes(icon, file.bytes, path);
  return IconFormat::Ico;
}

std::string NotAPictureReason(const std::exception& e) {
  // Only a PictureError carries what the loader found; any other exception adds no reason.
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

std::vector<std::string> ExpandIconInputs(const std::vector<std::string>& operands, bool& failed) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& operand : operands) {
    std::error_code ec;
    // Standard input and anything that is not a folder, including paths that do not exist, pass
    // through as given, and the later read reports them.
    if (IsStandardInput(operand) || !fs::is_directory(operand, ec)) {
      files.push_back(operand);
      continue;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(operand, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::error_code kind;
      // Subfolders and names whose extension maps to no known format are skipped. An error while
      // asking for the entry's kind is ignored.
      if (it->is_directory(kind) || IconFormatOfName(it->path().string()) == IconFormat::Unknown)
        continue;
      found.push_back(it->path().string());
    }
    // An error opening or stepping through the folder drops whatever was found in it; the error is
    // reported and the next operand is taken.
    if (ec) {
      PrintMessage(FailureText(operand, "cannot read the folder", ec.message()));
      failed = true;
      continue;
    }
    // An empty folder sets failed, but the remaining operands are still expanded.
    if (found.empty()) {
      PrintMessage(FailureText(operand, "there are no icon files in this folder",
                               "none ends in .ico, .cur, .ani or .icns"));
      failed = true;
    }
    // Sorting makes the order independent of the order the directory lists its entries in.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

void LoadPaletteFile(cPalette& palette, const std::string& path) {
  // Pipes and devices are read like files, as the class reads them.
  const FileContents file = ReadFileContents(path, std::numeric_limits<std::int64_t>::max(), false);
  if (!file) {
    if (file.error == EISDIR) Fail(path, "a folder, not a palette file");
    Fail(path, "cannot read the file", SystemReason(file.error));
  }
  std::string text;
  // Room is reserved for an eighth more than the bytes, for the CRs that may be added.
  text.reserve(file.bytes.size() + file.bytes.size() / 8);
  for (std::size_t i = 0; i < file.bytes.size(); ++i) {
    const char c = static_cast<char>(file.bytes[i]);
    // Each LF without a CR before it gets one, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and both line
    // endings reach the class as CR LF.
    if (c == '\n' && (i == 0 || file.bytes[i - 1] != '\r')) text += '\r';
    text += c;
  }
  try {
    palette.LoadFromJASCText(text);
  } catch (const ClassError& e) {
    // Only overflow is told apart; every other class error is reported as a malformed colour line.
    // The class's own number and text are added by VerboseDetail, under -v only.
    const char* what = e.Number() == PlatformError::kOverflow
                           ? "a colour value lies outside 0 to 255"
                           : "a colour line holds something other than three numbers";
    throw CliFailure(FailureText(path, what) + VerboseDetail(e));
  }
}

bool HasPictureExtension(const std::string& path) {
  const std::string extension = LowerExtension(path);
  // The lowercased extension's leading dot is dropped before the picture list is asked. A name
  // without an extension never counts as a picture.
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
  // Unlike ExpandIconInputs, a folder that cannot be read ends the command here. A folder without
  // pictures gives an empty list without failing.
  if (ec) Fail(folder, "cannot read the folder", ec.message());
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

std::unique_ptr<QGuiApplication> StartOffscreenGui() {
  // When an application exists already, nullptr is returned and that application is used.
  if (QGuiApplication::instance()) return nullptr;
  // argc and argv are static because a Qt application keeps referring to them for its lifetime, so
  // they must outlive the returned object.
  static int argc = 3;
  static char name[] = "brennixico-cli", platformOption[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}
