#pragma once

// What the source page, the conversion, the picture saver and the command line agree on: which
// files are pictures, and which icon images can be made.

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "icon/cFileIcon.h"

// An icon image's width and height are stored in one byte each.
inline constexpr int kMaxIconSide = cFileIcon::kMaxImageSide;

// The colour counts of an icon image: 2, 16 or 256 colours of a palette, or 24 for true colour.
inline constexpr std::array<int, 4> kIconColourCounts = {2, 16, 256, 24};
constexpr bool IsIconColourCount(int colours) {
  return std::find(kIconColourCounts.begin(), kIconColourCounts.end(), colours) !=
         kIconColourCounts.end();
}

// The extensions of the picture files that are taken, without the dot: bitmaps first, then
// metafiles.
inline constexpr std::array<std::string_view, 6> kBitmapExtensions = {"bmp",  "dib", "jpg",
                                                                      "jpeg", "gif", "png"};
inline constexpr std::array<std::string_view, 2> kMetafileExtensions = {"wmf", "emf"};

namespace picture_formats {
inline bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}
template <std::size_t N>
bool Listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view known) { return SameLetters(known, extension); });
}
}  // namespace picture_formats

// Whether an extension (without its dot, in any case) names a bitmap picture or any picture.
inline bool IsBitmapExtension(std::string_view extension) {
  return picture_formats::Listed(kBitmapExtensions, extension);
}
inline bool IsPictureExtension(std::string_view extension) {
  return IsBitmapExtension(extension) || picture_formats::Listed(kMetafileExtensions, extension);
}
