// brennixico-cli info: what an icon file holds, entry by entry, as stored.
#include <iostream>

#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/inputs.h"
#include "icon/cFileIcon.h"

namespace {

// A width or height byte as stored; 0 stands for 256 pixels, and says so.
std::string Side(std::uint8_t stored) {
  const std::string side = std::to_string(ico::ImageSide(stored));
  return stored == 0 ? "0 (" + side + ")" : side;
}

int RunInfo(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, std::initializer_list<KnownOption>{});
  if (parsed.operands.size() != 1) throw UsageError("info takes exactly one FILE");
  const std::string& file = parsed.operands.front();
  if (IsIcnsFile(file)) return PrintIcnsInfo(file);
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
    "list the images of an icon file",
    "brennixico-cli info FILE\n\n"
    "Prints whether FILE passes the icon file check, then loads it and prints one line per\n"
    "image with the values its directory stores. A width or height stored as 0 is shown as\n"
    "'0 (256)': readers take it for 256 pixels.",
    RunInfo,
    10,
    "brennixico-cli info app.ico",
}};

}  // namespace
