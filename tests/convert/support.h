#pragma once

// Helpers shared by the conversion tests: running a program, a scratch folder, reading a picture
// or an icon through an outside reader.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/surface.h"

struct ProcessResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments, capturing standard output and error.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string Fixture(const std::string& relative);

// A picture as another program reads it: its size and its pixels with alpha, row by row from
// the top, 4 bytes each (red, green, blue, alpha).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  std::string error;  // what went wrong, when the reader failed
};
RgbaImage ReadWithPillow(const std::string& path);
RgbaImage ReadWithImageMagick(const std::string& path);

// A fixture decoded by Qt directly, as 0x00BBGGRR colours (for checking exact source pixels).
Surface ReadWithQt(const std::string& path);
