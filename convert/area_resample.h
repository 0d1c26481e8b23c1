#pragma once

// Area-average resampling in premultiplied alpha: every target pixel is the mean of the source
// area it covers, each source pixel weighted by its alpha, so transparent pixels lend no colour
// to their neighbours (no dark fringe round a transparent edge). A whole-number ratio keeps
// pixel art exact: each target pixel averages a block of equal pixels, and enlarging repeats
// every pixel as a block. Qt-free.

#include <cstdint>
#include <span>

#include "platform/rgba.h"
#include "platform/surface.h"

// A picture's colours and opacities (one byte a pixel; none: opaque), read where they are held
// and premultiplied as they are read: a large photo is never copied, and each size drawn reads
// the source once. Both must outlive the resampler.
class AreaResampler {
 public:
  AreaResampler(const Surface& colour, std::span<const std::uint8_t> alpha);

  // The whole picture scaled into a width x height image with straight alpha.
  RgbaBitmap Resample(int width, int height) const;

 private:
  const Surface& colour_;
  std::span<const std::uint8_t> alpha_;
};
