#pragma once

// Reading what the commands are given: icon files, and folders that stand for the pictures in
// them.

#include <cstdint>
#include <exception>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "icon/icon_formats.h"
#include "platform/files.h"

class cFileIcon;
class cPalette;
class QGuiApplication;

inline bool IsStandardInput(const std::string& path) { return path == "-"; }
// How an input is named in messages: "standard input" for "-".
inline std::string ShownName(const std::string& path) {
  return IsStandardInput(path) ? "standard input" : path;
}

// More than this on standard input is refused (EFBIG) rather than held in memory.
inline constexpr std::int64_t kMaxStandardInputBytes = std::int64_t{1} << 30;

// Standard input read whole, up to the size a file may have; what failed otherwise. Read once:
// later calls give the same bytes.
const FileContents& ReadStandardInput();

// Loads the icon file `path` ("-": standard input) into `icon`; a CliFailure that names the
// file and says why when it cannot: the system's reason when it cannot be read, and what the
// file looks like instead when it is no icon file at all.
void LoadIconFile(cFileIcon& icon, const std::string& path);
// The same for bytes already read from `path`.
void LoadIconBytes(cFileIcon& icon, std::span<const std::uint8_t> bytes, const std::string& path);

// The whole of `path`, or of standard input for "-"; a CliFailure naming it when it cannot be
// read ("a folder; ..." for a folder).
FileContents ReadInput(const std::string& path);

// The icon files the operands stand for, in order: files as given ("-" too), folders by the icon
// and cursor files in them (by extension, not those in subfolders, sorted by name). A folder without any is
// reported on standard error and stands for nothing; `failed` is then set.
std::vector<std::string> ExpandIconInputs(const std::vector<std::string>& operands, bool& failed);

// Reads a JASC palette file as other editors write it: lines ending in LF or CR LF, a "JASC" or
// "JASC-PAL" header (the class's own reader takes CR LF alone). A CliFailure naming the file and
// saying why in plain words when it cannot.
void LoadPaletteFile(cPalette& palette, const std::string& path);

// The images of an icon, cursor or animated cursor file, read by what its bytes are, not by its
// name: of an animated cursor, frame `frame` (from 1). Returns the format read; failures as
// LoadIconFile's, and "cannot read this cursor (WHY)" for a cursor its reader refuses.
IconFormat LoadIconImages(cFileIcon& icon, const std::string& path, std::int32_t frame = 1);

// "a cursor (CUR)", "an icon (ICO)": the format as a sentence names it.
std::string FormatWithArticle(IconFormat format);

// The failure line for a file of `format` that its reader refused.
[[noreturn]] void FailFormat(const std::string& path, IconFormat format,
                             const IconFormatError& e);

// Why a file that the picture loader refused may not be a picture at all, as the loader found
// it, for the failure line: "this is an icon file; ..." or "" when it looks like nothing else.
std::string NotAPictureReason(const std::exception& e);

// A GUI application on the offscreen platform, for drawing SVG drawings' and metafiles' text
// through Qt's fonts (nothing is shown); none when one runs already.
std::unique_ptr<QGuiApplication> StartOffscreenGui();

// True for a file name with one of the picture extensions the wizard's list takes.
bool HasPictureExtension(const std::string& path);

// The pictures in a folder (not its subfolders), by the extensions above, sorted by name.
std::vector<std::string> PicturesInFolder(const std::string& folder);
