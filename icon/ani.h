#pragma once

// Animated cursors: a RIFF form "ACON" holding an "anih" header, optional "rate" (jiffies a
// step) and "seq " (frame a step) chunks, an optional "LIST" "INFO" with a title and an artist,
// and a "LIST" "fram" of "icon" chunks, each a whole cursor or icon file.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "icon/cursor.h"
#include "icon/icon_check.h"

// The "anih" chunk's body.
struct AniHeader {
  std::uint32_t cbSize = 36;
  std::uint32_t nFrames = 0;
  std::uint32_t nSteps = 0;
  std::uint32_t iWidth = 0;     // of raw frames only; 0 where frames are cursor files
  std::uint32_t iHeight = 0;
  std::uint32_t iBitCount = 0;
  std::uint32_t nPlanes = 0;
  std::uint32_t iDispRate = 0;  // jiffies (1/60 s) a step, where there is no "rate" chunk
  std::uint32_t bfAttributes = 0;
};
static_assert(sizeof(AniHeader) == 36);

namespace ani {

// bfAttributes: the frames are cursor or icon files (not raw bitmaps); a "seq " chunk orders them.
inline constexpr std::uint32_t kIconFrames = 1;
inline constexpr std::uint32_t kSequenced = 2;
// More frames or steps than this are refused: no cursor needs them, and each costs memory.
inline constexpr std::uint32_t kMaxFrames = 10'000;
// What a jiffy is: 1/60 s.
inline constexpr int kJiffiesPerSecond = 60;

}  // namespace ani

struct AniFile {
  AniHeader header;
  std::vector<CursorFile> frames;
  std::vector<std::uint32_t> rates;     // jiffies a step as stored; empty without a "rate" chunk
  std::vector<std::uint32_t> sequence;  // the frame of each step; empty without a "seq " chunk
  std::string title;
  std::string artist;
  // Where each frame's cursor or icon file lies in the animated cursor: offset and length.
  std::vector<std::pair<std::size_t, std::size_t>> frameRanges;

  // The frame (from 0) shown at step `step`, and for how many jiffies.
  std::uint32_t StepFrame(std::size_t step) const {
    return sequence.empty() ? static_cast<std::uint32_t>(step) : sequence[step];
  }
  std::uint32_t StepRate(std::size_t step) const {
    return rates.empty() ? header.iDispRate : rates[step];
  }
};

// Reads an animated cursor. Throws IconFormatError with one line for chunks that overrun the
// file or each other, a header whose frame or step counts disagree with the frames or the "seq "
// and "rate" chunks, a step naming a missing frame, frames of different sizes, more than 10,000
// frames or steps, frames whose images declare more than kMaxCursorPixels together, and any
// frame the cursor reader refuses.
AniFile ReadAni(std::span<const std::uint8_t> bytes);

// What the checker finds in an animated cursor: the one line its reader refuses it with, or
// else each frame's own faults as the icon checker words them, "frame N: " before each.
std::vector<IconFinding> CheckAniFile(std::span<const std::uint8_t> bytes);

// An animated cursor of `frames` (each a whole cursor file), shown in order, frame k for
// `rates[k]` jiffies: one rate in the header when they are all the same, else a "rate" chunk too.
std::vector<std::uint8_t> AniFileBytes(std::span<const std::vector<std::uint8_t>> frames,
                                       std::span<const std::uint32_t> rates);
