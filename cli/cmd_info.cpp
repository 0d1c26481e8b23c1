// brennixico-cli info: what an icon file holds, entry by entry, as stored.
#include <iostream>

#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/inputs.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "icon/cursor.h"
#include "platform/files.h"

namespace {

// A width or height byte as stored; 0 stands for 256 pixels, and says so.
std::string Side(std::uint8_t stored) {
  const std::string side = std::to_string(ico::ImageSide(stored));
  return stored == 0 ? "0 (" + side + ")" : side;
}

// One image of a cursor: as stored, with the hotspot, and the bits a pixel its image has.
void PrintCursorImages(const CursorFile& cursor, const std::string& indent) {
  std::cout << indent << "images: " << cursor.entries.size() << "\n";
  for (std::size_t k = 0; k < cursor.entries.size(); ++k) {
    const IconDirEntry& e = cursor.entries[k];
    const auto n = static_cast<std::int32_t>(k + 1);
    std::cout << indent << n << ": width=" << Side(e.bWidth) << " height=" << Side(e.bHeight)
              << " colourcount=" << int{e.bColorCount};
    if (cursor.format == IconFormat::Cur) {
      std::cout << " hotspot=" << cursor.hotspots[k].x << "," << cursor.hotspots[k].y
                << " bitcount=" << cursor.images.DirEntry(n).wBitCount;
    } else {
      std::cout << " planes=" << e.wPlanes << " bitcount=" << e.wBitCount;
    }
    std::cout << " size=" << e.dwBytesInRes << " offset=" << e.dwImageOffset
              << " format=" << (cursor.images.IsPngImage(n) ? "png" : "bmp") << "\n";
  }
}

void PrintAni(const AniFile& ani) {
  if (!ani.title.empty()) std::cout << "title: " << ani.title << "\n";
  if (!ani.artist.empty()) std::cout << "artist: " << ani.artist << "\n";
  std::cout << "frames: " << ani.frames.size() << "\n"
            << "steps: " << ani.header.nSteps << "\n";
  if (ani.rates.empty()) {
    std::cout << "rate: " << ani.header.iDispRate << " jiffies a step (1/60 s each)\n";
  } else {
    std::cout << "rates:";
    for (const std::uint32_t r : ani.rates) std::cout << " " << r;
    std::cout << " jiffies (1/60 s each)\n";
  }
  if (!ani.sequence.empty()) {
    std::cout << "sequence:";
    for (const std::uint32_t f : ani.sequence) std::cout << " " << f + 1;
    std::cout << "\n";
  }
  for (std::size_t f = 0; f < ani.frames.size(); ++f) {
    std::cout << "frame " << f + 1 << ": " << IconFormatName(ani.frames[f].format) << "\n";
    PrintCursorImages(ani.frames[f], "  ");
  }
}

int RunInfo(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, std::initializer_list<KnownOption>{});
  if (parsed.operands.size() != 1) throw UsageError("info takes exactly one FILE");
  const std::string& file = parsed.operands.front();
  // The reader is chosen by what the bytes are, whatever the name says.
  const FileContents contents = ReadFileContents(file);
  const IconFormat format = contents ? IconFormatOf(contents.bytes) : IconFormat::Unknown;
  if (format == IconFormat::Icns) return PrintIcnsInfo(file);
  if (format == IconFormat::Cur || format == IconFormat::Ani) {
    try {
      if (format == IconFormat::Cur) {
        const CursorFile cursor = ReadCursor(contents.bytes);
        std::cout << "format: " << IconFormatName(format) << "\n";
        PrintCursorImages(cursor, "");
      } else {
        const AniFile ani = ReadAni(contents.bytes);
        std::cout << "format: " << IconFormatName(format) << "\n";
        PrintAni(ani);
      }
    } catch (const IconFormatError& e) {
      FailFormat(file, format, e);
    }
    return 0;
  }
  if (format == IconFormat::Ico) std::cout << "format: " << IconFormatName(format) << "\n";
  cFileIcon icon;
  std::cout << "icon file: " << (icon.IsAnIconFile(file) ? "yes" : "no") << "\n";
  LoadIconFile(icon, file);
  std::cout << "images: " << icon.ImageCount() << "\n";
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    std::cout << n << ": width=" << Side(e.bWidth) << " height=" << Side(e.bHeight)
              << " colourcount=" << int{e.bColorCount} << " planes=" << e.wPlanes
              << " bitcount=" << e.wBitCount << " size=" << e.dwBytesInRes
              << " offset=" << e.dwImageOffset << " format=" << (icon.IsPngImage(n) ? "png" : "bmp")
              << "\n";
  }
  return 0;
}

const CommandRegistration reg{CliCommand{
    "info",
    "list the images of an icon, cursor or animated cursor file",
    "brennixico-cli info FILE\n\n"
    "Prints the format FILE holds, told by its content whatever its name (icon, cursor or\n"
    "animated cursor), whether an icon passes the icon file check, then one line per image\n"
    "with the values its directory stores. A width or height stored as 0 is shown as\n"
    "'0 (256)': readers take it for 256 pixels. A cursor's images show their hotspot (the\n"
    "pixel that points, from the top left) in place of planes; an animated cursor's lines\n"
    "give its frames, steps, the jiffies (1/60 s) each step is shown, the order of the\n"
    "steps when it has one, and each frame's images.",
    RunInfo,
    10,
    "brennixico-cli info app.ico",
}};

}  // namespace
