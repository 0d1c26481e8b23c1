#pragma once

// Area-average resampling in premultiplied alpha: every target pixel is the mean of the source
// area it covers, each source pixel weighted by its alpha, so transparent pixels lend no colour
// to their neighbours (no dark fringe round a transparent edge). A whole-number ratio keeps
// pixel art exact: each target pixel averages a block of equal pixels, and enlarging repeats
// every pixel as a block. Qt-free.

#include <vector>

#include "platform/rgba.h"

// The source held premultiplied, once, for rendering it at several sizes.
class PremultipliedImage {
 public:
  explicit PremultipliedImage(const RgbaBitmap& source);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The whole image scaled into a width x height picture.
  RgbaBitmap Resample(int width, int height) const;

 private:
  int width_ = 0;
  int height_ = 0;
  bool opaque_ = true;
  std::vector<float> pixels_;  // red, green, blue times alpha / 255, then alpha
};
