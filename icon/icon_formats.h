#pragma once

// What a file of icon data is, told from its first bytes and never from its name: the one place
// the commands and the thumbnailer ask before choosing a reader.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

enum class IconFormat {
  Unknown,
  Ico,   // icon file: header type 1
  Cur,   // cursor file: the same layout with type 2 and a hotspot per image
  Ani,   // animated cursor: RIFF form "ACON"
  Icns,  // macOS icon: "icns" and the file's length, big-endian
};

IconFormat IconFormatOf(std::span<const std::uint8_t> bytes);

// "icon (ICO)", "cursor (CUR)", "animated cursor (ANI)", "macOS icon (ICNS)", "" for Unknown.
std::string_view IconFormatName(IconFormat format);
// ".ico", ".cur", ".ani", ".icns"; "" for Unknown.
std::string_view IconFormatExtension(IconFormat format);
// The format a file name's extension stands for (any case); Unknown for any other name.
IconFormat IconFormatOfName(std::string_view path);

// A file of one of these formats that its reader refuses: one line, saying what is wrong.
class IconFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
