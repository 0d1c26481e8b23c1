#pragma once

// Cursors and animated cursors from pictures: each frame drawn at every size and depth the
// multi-size options ask for, as an icon of several sizes is, the hotspot given for the largest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/multisize.h"
#include "icon/ico_records.h"

// Sizes a cursor gets when none are asked for: the standard cursor and its 150 % and 200 %.
inline const std::vector<int> kDefaultCursorSizes{32, 48, 64};
// Jiffies (1/60 s) a frame is shown when neither the pictures nor the user say.
inline constexpr std::uint32_t kDefaultAniRate = 10;

// A cursor file of `picture`. A hotspot outside the largest image throws ConvertError.
std::vector<std::uint8_t> BuildCursor(const std::string& picture, const MultiSizeOptions& options,
                                      ico::Hotspot hotspot);
// The same from a picture already loaded (one read from standard input).
std::vector<std::uint8_t> BuildCursor(Picture picture, const MultiSizeOptions& options,
                                      ico::Hotspot hotspot);

// A picture an animated cursor's frames are drawn from: the file `name`, or bytes already read
// (standard input) that `name` stands for in messages.
struct FramePicture {
  std::string name;
  std::optional<std::span<const std::uint8_t>> bytes;
};

// An animated cursor, one frame a picture shown `rate` jiffies each; a lone animated GIF gives
// its own frames, each shown for its own delay (1/100 s, rounded to jiffies, at least 1) unless
// `rate` is given.
std::vector<std::uint8_t> BuildAnimatedCursor(const std::vector<FramePicture>& pictures,
                                              const MultiSizeOptions& options,
                                              ico::Hotspot hotspot,
                                              std::optional<std::uint32_t> rate);

// GIF delays in milliseconds as jiffies: rounded, at least 1.
std::uint32_t JiffiesOfDelay(int delayMs);
