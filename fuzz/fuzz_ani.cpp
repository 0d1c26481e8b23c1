// Arbitrary bytes through the animated cursor reader and its checker: what the reader accepts
// has a frame for every step, and its frames written again as a new animation read back alike.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "icon/ani.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<IconFinding> findings = CheckAniFile(bytes);
  AniFile ani;
  try {
    ani = ReadAni(bytes);
  } catch (const IconFormatError&) {
    if (findings.empty()) std::abort();  // refused, yet the checker found it sound
    return 0;
  }
  if (ani.frames.size() != ani.header.nFrames || ani.frameRanges.size() != ani.frames.size())
    std::abort();
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint32_t> rates;
  for (std::size_t step = 0; step < ani.header.nSteps; ++step) {
    const std::uint32_t frame = ani.StepFrame(step);
    if (frame >= ani.frames.size()) std::abort();
    const auto [offset, length] = ani.frameRanges[frame];
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    rates.push_back(ani.StepRate(step));
    (void)ani.frames[frame].images.ImageBitmap(1);
  }
  const AniFile again = ReadAni(AniFileBytes(frames, rates));
  if (again.frames.size() != ani.header.nSteps) std::abort();
  for (std::size_t step = 0; step < ani.header.nSteps; ++step)
    if (again.StepRate(step) != ani.StepRate(step)) std::abort();
  return 0;
}
