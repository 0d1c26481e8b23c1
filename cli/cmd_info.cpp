// brennixico-cli info: what an icon file holds, entry by entry, as stored.
#include <iostream>
#include <stdexcept>

#include "cli/command.h"
#include "icon/cFileIcon.h"

namespace {

int RunInfo(std::span<const std::string> args) {
  if (args.size() != 1) throw UsageError("info takes exactly one FILE");
  if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
  const std::string& file = args[0];
  cFileIcon icon;
  std::cout << "icon file: " << (icon.IsAnIconFile(file) ? "yes" : "no") << "\n";
  std::cout.flush();
  if (!icon.LoadIcon(file)) throw std::runtime_error("cannot open " + file);
  std::cout << "images: " << icon.ImageCount() << "\n";
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    std::cout << n << ": width=" << int{e.bWidth} << " height=" << int{e.bHeight}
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
    "image with the values its directory stores.",
    RunInfo,
    10,
}};

}  // namespace
