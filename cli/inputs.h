#pragma once

// Reading what the commands are given: icon files, and folders that stand for the pictures in
// them.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "icon/icon_formats.h"

class cFileIcon;
class QGuiApplication;

// Loads the icon file `path` into `icon`; a CliFailure that names the file and says why when it
// cannot: the system's reason when it cannot be opened, and what the file looks like instead
// when it is no icon file at all.
void LoadIconFile(cFileIcon& icon, const std::string& path);

// The images of an icon, cursor or animated cursor file, read by what its bytes are, not by its
// name: of an animated cursor, frame `frame` (from 1). Returns the format read; failures as
// LoadIconFile's, and "cannot read this cursor (WHY)" for a cursor its reader refuses.
IconFormat LoadIconImages(cFileIcon& icon, const std::string& path, std::int32_t frame = 1);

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
