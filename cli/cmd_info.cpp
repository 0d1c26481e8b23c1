// brennixico-cli info: what icon files hold, entry by entry, as stored.
#include <iostream>

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "icon/cFileIcon.h"

namespace {

const KnownOption kInfoOptions[] = {{"json", 0, false}};

// A width or height byte as stored; 0 stands for 256 pixels, and says so.
std::string Side(std::uint8_t stored) {
  const std::string side = std::to_string(ico::ImageSide(stored));
  return stored == 0 ? "0 (" + side + ")" : side;
}

std::string Text(const cFileIcon& icon, bool passesCheck) {
  std::string text = std::string("icon file: ") + (passesCheck ? "yes" : "no") + "\n" +
                     "images: " + std::to_string(icon.ImageCount()) + "\n";
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    text += std::to_string(n) + ": width=" + Side(e.bWidth) + " height=" + Side(e.bHeight) +
            " colourcount=" + std::to_string(e.bColorCount) +
            " planes=" + std::to_string(e.wPlanes) + " bitcount=" + std::to_string(e.wBitCount) +
            " size=" + std::to_string(e.dwBytesInRes) +
            " offset=" + std::to_string(e.dwImageOffset) +
            " format=" + (icon.IsPngImage(n) ? "png" : "bmp") + "\n";
  }
  return text;
}

// {"file":"app.ico","images":[{"width":16,"height":16,...},...]}: sides as readers take them.
std::string Json(const std::string& file, const cFileIcon& icon) {
  std::string line = "{\"file\":";
  AppendJsonString(line, file);
  line += ",\"images\":[";
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    line += std::string(n > 1 ? "," : "") + "{\"width\":" + std::to_string(ico::ImageSide(e.bWidth)) +
            ",\"height\":" + std::to_string(ico::ImageSide(e.bHeight)) +
            ",\"colourcount\":" + std::to_string(e.bColorCount) +
            ",\"planes\":" + std::to_string(e.wPlanes) +
            ",\"bitcount\":" + std::to_string(e.wBitCount) +
            ",\"size\":" + std::to_string(e.dwBytesInRes) +
            ",\"offset\":" + std::to_string(e.dwImageOffset) + ",\"format\":\"" +
            (icon.IsPngImage(n) ? "png" : "bmp") + "\"}";
  }
  return line + "]}\n";
}

int RunInfo(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kInfoOptions);
  const bool json = parsed.Has("json");
  if (parsed.operands.empty()) throw UsageError("no FILE given");
  bool failed = false;
  const std::vector<std::string> files = ExpandIconInputs(parsed.operands, failed);
  const bool several = files.size() > 1 || parsed.operands.size() > 1;
  bool first = true;
  for (const std::string& file : files) {
    // Nothing reaches standard output for a file that cannot be read.
    std::string shown;
    try {
      const FileContents contents = ReadInput(file);
      cFileIcon icon;
      LoadIconBytes(icon, contents.bytes, file);
      if (json) {
        shown = Json(ShownName(file), icon);
      } else {
        shown = Text(icon, icon.IsAnIconData(contents.bytes));
        if (several) shown = (first ? "" : "\n") + ShownName(file) + ":\n" + shown;
      }
    } catch (const CliFailure& e) {
      PrintMessage(e.what());
      failed = true;
      continue;
    }
    std::cout << shown << std::flush;
    first = false;
  }
  return failed ? 1 : 0;
}

const CommandRegistration reg{CliCommand{
    "info",
    "list the images of icon files",
    "brennixico-cli info FILE|FOLDER|-... [--json]\n"
    "\n"
    "  --json             one line of JSON a file: {\"file\", \"images\": [{\"width\", "
    "\"height\", \"colourcount\", \"planes\", \"bitcount\", \"size\", \"offset\", \"format\": "
    "bmp|png}, ...]}\n"
    "\n"
    "For each FILE, prints whether it passes the icon file check, then the number of images and "
    "one line per image with the values its directory stores. A width or height stored as 0 is "
    "shown as '0 (256)': readers take it for 256 pixels. With several files, each file's lines "
    "follow a line with its name. A FOLDER stands for the .ico files in it; - reads standard "
    "input. A file that cannot be read is reported on standard error, nothing of it on standard "
    "output, and the exit status is then 1.",
    RunInfo,
    10,
    "brennixico-cli info app.ico",
    kInfoOptions,
}};

}  // namespace
