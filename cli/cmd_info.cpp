// brennixico-cli info: what icon, cursor and animated cursor files hold, entry by entry, as
// stored.
#include <iostream>

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "icon/cursor.h"
#include "platform/files.h"

namespace {

// --json is the only option, and it takes no value.
const KnownOption kInfoOptions[] = {{"json", 0, false}};

// A width or height byte as stored; 0 stands for 256 pixels, and says so.
std::string Side(std::uint8_t stored) {
  // Gives the decoded side: stored 0 becomes "0 (256)", and stored 48 stays "48".
  const std::string side = std::to_string(ico::ImageSide(stored));
  return stored == 0 ? "0 (" + side + ")" : side;
}

// `passesCheck` is decided by the caller, so an icon that loads but fails the icon file check is
// shown with "no".
std::string IconText(const cFileIcon& icon, bool passesCheck) {
  std::string text = std::string("icon file: ") + (passesCheck ? "yes" : "no") + "\n" +
                     "images: " + std::to_string(icon.ImageCount()) + "\n";
  // Image numbers start at 1, which is how cFileIcon numbers them.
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

// The images of a cursor: as stored, with the hotspot, and the bits a pixel its image has.
std::string CursorText(const CursorFile& cursor, const std::string& indent) {
  // `indent` is "" for a cursor file and two spaces for a frame inside an animated cursor.
  std::string text = indent + "images: " + std::to_string(cursor.entries.size()) + "\n";
  for (std::size_t k = 0; k < cursor.entries.size(); ++k) {
    const IconDirEntry& e = cursor.entries[k];
    // Entries are indexed from 0, but `images` is numbered from 1, so k = 0 reads image 1.
    const auto n = static_cast<std::int32_t>(k + 1);
    text += indent + std::to_string(n) + ": width=" + Side(e.bWidth) +
            " height=" + Side(e.bHeight) + " colourcount=" + std::to_string(e.bColorCount);
    // In a cursor, the hotspot comes from `hotspots` and the bit count from the loaded image's
    // entry, not from this stored entry.
    if (cursor.format == IconFormat::Cur) {
      text += " hotspot=" + std::to_string(cursor.hotspots[k].x) + "," +
              std::to_string(cursor.hotspots[k].y) +
              " bitcount=" + std::to_string(cursor.images.DirEntry(n).wBitCount);
    } else {
      // Other formats, such as icon frames in an animated cursor, show planes and bit count as
      // their directory stores them.
      text += " planes=" + std::to_string(e.wPlanes) + " bitcount=" + std::to_string(e.wBitCount);
    }
    text += " size=" + std::to_string(e.dwBytesInRes) +
            " offset=" + std::to_string(e.dwImageOffset) +
            " format=" + (cursor.images.IsPngImage(n) ? "png" : "bmp") + "\n";
  }
  return text;
}

// The title and artist lines appear only when the file has them.
std::string AniText(const AniFile& ani) {
  std::string text;
  if (!ani.title.empty()) text += "title: " + ani.title + "\n";
  if (!ani.artist.empty()) text += "artist: " + ani.artist + "\n";
  text += "frames: " + std::to_string(ani.frames.size()) + "\n" +
          "steps: " + std::to_string(ani.header.nSteps) + "\n";
  // Without per-step rates, one display rate covers every step: a rate of 10 means each step shows
  // for 10/60 s.
  if (ani.rates.empty()) {
    text += "rate: " + std::to_string(ani.header.iDispRate) + " jiffies a step (1/60 s each)\n";
  } else {
    text += "rates:";
    for (const std::uint32_t r : ani.rates) text.append(" ").append(std::to_string(r));
    text += " jiffies (1/60 s each)\n";
  }
  if (!ani.sequence.empty()) {
    text += "sequence:";
    // Sequence entries are frame indexes from 0; adding 1 matches the "frame N" numbering below,
    // so a stored 0 prints as 1.
    for (const std::uint32_t f : ani.sequence) text.append(" ").append(std::to_string(f + 1));
    text += "\n";
  }
  for (std::size_t f = 0; f < ani.frames.size(); ++f) {
    text += "frame " + std::to_string(f + 1) + ": " +
            std::string(IconFormatName(ani.frames[f].format)) + "\n" +
            CursorText(ani.frames[f], "  ");
  }
  return text;
}

// [{"width":16,"height":16,...},...]: sides as readers take them.
std::string JsonImages(const cFileIcon& icon) {
  std::string list = "[";
  // A comma goes before every object except the first.
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    list += std::string(n > 1 ? "," : "") + "{\"width\":" + std::to_string(ico::ImageSide(e.bWidth)) +
            ",\"height\":" + std::to_string(ico::ImageSide(e.bHeight)) +
            ",\"colourcount\":" + std::to_string(e.bColorCount) +
            ",\"planes\":" + std::to_string(e.wPlanes) +
            ",\"bitcount\":" + std::to_string(e.wBitCount) +
            ",\"size\":" + std::to_string(e.dwBytesInRes) +
            ",\"offset\":" + std::to_string(e.dwImageOffset) + ",\"format\":\"" +
            (icon.IsPngImage(n) ? "png" : "bmp") + "\"}";
  }
  return list + "]";
}

// {"file":"app.ico","images":[...]}; an animated cursor lists its frames' images instead.
std::string Json(const std::string& file, IconFormat format, const std::string& body) {
  std::string line = "{\"file\":";
  AppendJsonString(line, file);
  if (format != IconFormat::Unknown && format != IconFormat::Ico) {
    line += ",\"format\":";
    AppendJsonString(line, IconFormatExtension(format).substr(1));
  }
  return line + "," + body + "}\n";
}

// Whether the file's first bytes say it is a macOS icon.
bool IsIcnsFile(const std::string& path) {
  // Standard input is read in full here; a named file is read only as far as its first 8 bytes.
  if (IsStandardInput(path)) return IconFormatOf(ReadInput(path).bytes) == IconFormat::Icns;
  const FileContents head = ReadFileContents(path, 8);
  // If the read fails, `head` tests false and the file is not treated as a macOS icon, so Describe
  // reports the failure.
  return head && IconFormatOf(head.bytes) == IconFormat::Icns;
}

// What `info` shows of one file; a CliFailure when it cannot be read.
std::string Describe(const std::string& file, bool json) {
  // The reader is chosen by what the bytes are, whatever the name says.
  const FileContents contents = ReadInput(file);
  const IconFormat format = IconFormatOf(contents.bytes);
  // Bytes of an unknown format get no format line.
  const std::string formatLine =
      format == IconFormat::Unknown ? "" : "format: " + std::string(IconFormatName(format)) + "\n";
  try {
    // Only JSON output is built here, because RunInfo handles the text listing of a macOS icon
    // before it calls Describe.
    if (format == IconFormat::Icns) {
      const IcnsFileRead icns = ReadIcnsFile(file);
      std::string entries = "\"entries\":[";
      for (std::size_t k = 0; k < icns.entries.size(); ++k) {
        entries += std::string(k ? "," : "") + "{\"type\":";
        AppendJsonString(entries, icns.entries[k].type);
        if (!icns.entries[k].variant.empty()) {
          entries += ",\"variant\":";
          AppendJsonString(entries, icns.entries[k].variant);
        }
        // `within` is above 0 only for an entry inside a nested icns file, and it gives the number
        // of the entry that holds it.
        if (icns.entries[k].within > 0) entries += ",\"in\":" + std::to_string(icns.entries[k].within);
        entries += ",\"size\":" + std::to_string(icns.entries[k].length) +
                   ",\"offset\":" + std::to_string(icns.entries[k].offset) + "}";
      }
      return Json(ShownName(file), format, entries + "]");
    }
    if (format == IconFormat::Cur) {
      const CursorFile cursor = ReadCursor(contents.bytes);
      return json ? Json(ShownName(file), format, "\"images\":" + JsonImages(cursor.images))
                  : formatLine + CursorText(cursor, "");
    }
    if (format == IconFormat::Ani) {
      const AniFile ani = ReadAni(contents.bytes);
      if (!json) return formatLine + AniText(ani);
      std::string frames = "\"frames\":[";
      for (std::size_t f = 0; f < ani.frames.size(); ++f)
        frames += std::string(f ? "," : "") + "{\"images\":" + JsonImages(ani.frames[f].images) + "}";
      return Json(ShownName(file), format, frames + "]");
    }
  } catch (const IconFormatError& e) {
    // A format error from any of these readers is reported against the format the bytes claimed to
    // be.
    FailFormat(file, format, e);
  }
  cFileIcon icon;
  // The icon reader also handles files whose format is Unknown, and it reports when it cannot read
  // them.
  LoadIconBytes(icon, contents.bytes, file);
  return json ? Json(ShownName(file), format, "\"images\":" + JsonImages(icon))
              : formatLine + IconText(icon, icon.IsAnIconData(contents.bytes));
}

// Returns 1 if any input failed, whether in expanding folders, in reading a file or in a damaged
// macOS icon, and 0 otherwise.
int RunInfo(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kInfoOptions);
  const bool json = parsed.Has("json");
  if (parsed.operands.empty()) throw UsageError("no FILE given");
  bool failed = false;
  // ExpandIconInputs turns folders into the icon and cursor files inside them, and sets `failed`
  // for any operand it cannot expand.
  const std::vector<std::string> files = ExpandIconInputs(parsed.operands, failed);
  // Name headers appear if more than one operand was given, even when only one file results, or if
  // a folder gave several files.
  const bool several = files.size() > 1 || parsed.operands.size() > 1;
  bool first = true;
  for (const std::string& file : files) {
    // Nothing reaches standard output for a file that cannot be read.
    std::string shown;
    try {
      if (!json && IsIcnsFile(file)) {
        // A macOS icon lists its entries itself, and says when one is damaged.
        if (several) std::cout << (first ? "" : "\n") << ShownName(file) << ":\n" << std::flush;
        // `failed` stays set once any file has failed.
        failed = PrintIcnsInfo(file) != 0 || failed;
        first = false;
        continue;
      }
      shown = Describe(file, json);
    } catch (const CliFailure& e) {
      PrintMessage(e.what());
      failed = true;
      continue;
    }
    // A blank line separates files. `first` becomes false only after output, so a failed first
    // file leaves no leading blank line.
    if (several && !json) shown = std::string(first ? "" : "\n").append(ShownName(file)).append(":\n").append(shown);
    std::cout << shown << std::flush;
    first = false;
  }
  return failed ? 1 : 0;
}

const CommandRegistration reg{CliCommand{
    "info",
    "list the images of icon, cursor and animated cursor files",
    "brennixico-cli info FILE|FOLDER|-... [--json]\n"
    "\n"
    "  --json             one line of JSON a file: {\"file\", \"images\": [{\"width\", "
    "\"height\", \"colourcount\", \"planes\", \"bitcount\", \"size\", \"offset\", \"format\": "
    "bmp|png}, ...]}; a cursor's also has \"format\": \"cur\", an animated cursor's \"format\": "
    "\"ani\" and \"frames\": [{\"images\": [...]}, ...]\n"
    "\n"
    "For each FILE, prints the format it holds, told by its content whatever its name (icon, "
    "cursor or animated cursor), whether an icon passes the icon file check, then one line per "
    "image with the values its directory stores. A width or height stored as 0 is shown as "
    "'0 (256)': readers take it for 256 pixels. A cursor's images show their hotspot (the pixel "
    "that points, from the top left) in place of planes; an animated cursor's lines give its "
    "frames, steps, the jiffies (1/60 s) each step is shown, the order of the steps when it has "
    "one, and each frame's images. A macOS icon lists its entries, numbered from 1 as render "
    "takes them; an entry that holds an icns file of its own (the dark-mode variant, "
    "'variant=dark') is followed by that file's entries, each marked 'in=N' with the number of "
    "the entry that holds it. With several files, each file's lines follow a line with its "
    "name. A FOLDER stands for the icon and cursor files in it; - reads standard input. A file "
    "that cannot be read is reported on standard error, nothing of it on standard output, and "
    "the exit status is then 1.",
    RunInfo,
    10,
    "brennixico-cli info app.ico",
    kInfoOptions,
}};

}  // namespace
