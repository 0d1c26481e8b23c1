#pragma once

// What the test programs share: the fixtures, scratch folders, whole files, byte building,
// running a program, and reading a picture through an outside reader (Pillow, ImageMagick, Qt).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "platform/surface.h"
#include "tests/support/process.h"

class QImage;

using Bytes = std::vector<std::uint8_t>;

// A file of the shared fixtures, by its path inside their folder.
std::string Fixture(const std::string& relative);

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, hidden ones included, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

// A whole file's bytes or text (empty when it cannot be read), and a file written whole.
Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Little-endian fields appended to bytes being built.
void Put16(Bytes& b, std::uint32_t v);
void Put32(Bytes& b, std::uint32_t v);

// A side x side RGBA PNG (a gradient, opaque) whose one zlib stream holds the rows and then
// `extraZeros` zero bytes more, as a hostile file might.
Bytes PngWithTrailingData(int side, std::size_t extraZeros);

// What reaches the process's standard error (file descriptor 2) while one lives, kept instead of
// shown. For tests that check what a library lets through; it takes the descriptor of the whole
// process, so only while no other thread of the test writes there.
class DescriptorTwoCatcher {
 public:
  DescriptorTwoCatcher();
  ~DescriptorTwoCatcher();
  DescriptorTwoCatcher(const DescriptorTwoCatcher&) = delete;
  DescriptorTwoCatcher& operator=(const DescriptorTwoCatcher&) = delete;
  std::string Text() const;

 private:
  int saved_ = -1;
  int caught_ = -1;
};

// A picture as another program reads it: its size and its pixels with alpha, row by row from
// the top, 4 bytes each (red, green, blue, alpha).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  std::string error;  // what went wrong, when the reader failed

  std::uint8_t Channel(int x, int y, int c) const {
    return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                    4 +
                static_cast<std::size_t>(c)];
  }
};
// Each records a test failure, besides the error, when the reader fails. Pillow is Debian's,
// for /usr/bin/python3; it reads the first frame. ImageMagick is /usr/bin/convert.
RgbaImage ReadWithPillow(const std::string& path);
RgbaImage ReadWithImageMagick(const std::string& path);

// Same transparency everywhere, half-transparent pixels included; same colour wherever a pixel
// shows (a fully transparent pixel's colour is nobody's business). Test failures name `what`.
void ExpectSameImage(const RgbaImage& ours, const RgbaImage& judge, const std::string& what);

// A fixture decoded by Qt directly, as 0x00BBGGRR colours (for checking exact source pixels).
Surface ReadWithQt(const std::string& path);

// Expects the bitmap picture `ours` to hold Qt's `image` exactly: its size, every pixel's colour
// and opacity, and no opacity at all when every pixel is opaque.
void ExpectPictureLikeQtImage(const Picture& ours, const QImage& image);
