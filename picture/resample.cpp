/*
 * Maps a rectangle of a bitmap, measured in natural pixels, onto the visible part of a rectangle
 * of a target surface. AxisTaps turns each axis into weighted source pixels for each visible
 * destination pixel. PaintBitmap multiplies a row tap by a column tap and by the source's opacity,
 * averages the colours, applies the raster operation, and blends by how much of the pixel was
 * covered.
 */
#include "picture/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One destination pixel's share of source pixels along one axis.
struct Tap {
  int index;
  double weight;
};

// For each of `count` destination pixels, the bitmap pixels it takes: the destination pixel i
// covers the natural interval start + [i, i + 1) * length / count, which is `scale` bitmap pixels
// to the natural pixel. Shrinking averages every bitmap pixel the interval covers, weighted by
// the part covered; otherwise the bitmap pixel under the interval's centre is taken whole.
// Bitmap pixels outside 0 .. size - 1 are never taken.
std::vector<std::vector<Tap>> AxisTaps(int first, int count, int total, double start, double length,
                                       double scale, int size) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(count));
  const double step = length / total;
  // Example: 200 natural pixels into 100 destination pixels at scale 1 gives a step of 2, so each
  // destination pixel averages two bitmap pixels. 50 into 100 gives a step of 0.5, so pixel 3's
  // centre lands at 1.75 and takes bitmap pixel 1 whole.
  const bool shrink = std::abs(step * scale) > 1.0;
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    auto& out = taps[static_cast<std::size_t>(k)];
    if (shrink) {
      double a = (start + i * step) * scale, b = (start + (i + 1) * step) * scale;
      // A negative length (a mirrored source) makes the interval run backwards; swapping keeps
      // span positive.
      if (a > b) std::swap(a, b);
      const double span = b - a;
      const auto lo = static_cast<std::int64_t>(std::floor(a));
      const auto hi = static_cast<std::int64_t>(std::ceil(b));
      for (std::int64_t p = std::max<std::int64_t>(lo, 0); p < std::min<std::int64_t>(hi, size);
           ++p) {
        const double covered =
            std::min(b, static_cast<double>(p + 1)) - std::max(a, static_cast<double>(p));
        // Weights are shares of the whole interval, so when part of it falls off the bitmap the
        // taps sum to less than 1, which PaintBitmap treats as partial cover.
        if (covered > 0) out.push_back({static_cast<int>(p), covered / span});
      }
    } else {
      const double centre = (start + (i + 0.5) * step) * scale;
      const double p = std::floor(centre);
      if (p >= 0 && p < size) out.push_back({static_cast<int>(p), 1.0});
    }
  }
  return taps;
}

}  // namespace

void PaintBitmap(Surface& target, const Surface& bitmap, std::span<const std::uint8_t> alpha,
                 int naturalWidth, int naturalHeight, int x1, int y1, int width1, int height1,
                 double x2, double y2, double width2, double height2, std::uint32_t rop) {
  if (bitmap.Empty() || naturalWidth <= 0 || naturalHeight <= 0) return;
  // A negative destination size mirrors: walk the destination from its other edge.
  if (width1 < 0) {
    x1 += width1;
    width1 = -width1;
    x2 += width2;
    width2 = -width2;
  }
  if (height1 < 0) {
    y1 += height1;
    height1 = -height1;
    y2 += height2;
    height2 = -height2;
  }
  const int dx0 = std::max(x1, 0);
  // The sum is taken in 64 bits so that a large origin plus size cannot overflow before it is
  // clipped to the surface.
  const auto dx1 =
      static_cast<int>(std::min<std::int64_t>(std::int64_t{x1} + width1, target.Width()));
  const int dy0 = std::max(y1, 0);
  const auto dy1 =
      static_cast<int>(std::min<std::int64_t>(std::int64_t{y1} + height1, target.Height()));
  if (dx0 >= dx1 || dy0 >= dy1) return;
  const double scaleX = static_cast<double>(bitmap.Width()) / naturalWidth;
  const double scaleY = static_cast<double>(bitmap.Height()) / naturalHeight;
  const auto tapsX = AxisTaps(dx0 - x1, dx1 - dx0, width1, x2, width2, scaleX, bitmap.Width());
  const auto tapsY = AxisTaps(dy0 - y1, dy1 - dy0, height1, y2, height2, scaleY, bitmap.Height());
  const bool hasAlpha = !alpha.empty();
  const auto stride = static_cast<std::size_t>(bitmap.Width());
  for (int ty = dy0; ty < dy1; ++ty) {
    const auto& ys = tapsY[static_cast<std::size_t>(ty - dy0)];
    if (ys.empty()) continue;
    auto out = target.Row(ty);
    for (int tx = dx0; tx < dx1; ++tx) {
      const auto& xs = tapsX[static_cast<std::size_t>(tx - dx0)];
      if (xs.empty()) continue;
      double r = 0, g = 0, b = 0, cover = 0;
      for (const Tap& ty_ : ys) {
        const auto src = bitmap.Row(ty_.index);
        for (const Tap& tx_ : xs) {
          double w = ty_.weight * tx_.weight;
          if (hasAlpha)
            w *= alpha[static_cast<std::size_t>(ty_.index) * stride +
                       static_cast<std::size_t>(tx_.index)] /
                 255.0;
          const Colour c = src[static_cast<std::size_t>(tx_.index)];
          r += w * RedOf(c);
          g += w * GreenOf(c);
          b += w * BlueOf(c);
          cover += w;
        }
      }
      // Nothing opaque landed here (the pixels were fully transparent or off the bitmap), so the
      // target pixel keeps its colour.
      if (cover <= 1e-9) continue;
      const auto channel = [cover](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v / cover), 0L, 255L));
      };
      const Colour dst = out[static_cast<std::size_t>(tx)];
      const Colour res = ApplyRasterOp(rop, RGB(channel(r), channel(g), channel(b)), dst);
      // Where cover falls short of 1, the raster-operation result is blended over the old pixel by
      // the cover: at 0.25, a quarter of the result and three quarters of the old colour.
      if (cover >= 1.0 - 1e-9) {
        out[static_cast<std::size_t>(tx)] = res;
      } else {
        const auto mix = [cover](int s, int d) {
          return static_cast<std::uint8_t>(std::lround(s * cover + d * (1.0 - cover)));
        };
        out[static_cast<std::size_t>(tx)] =
            RGB(mix(RedOf(res), RedOf(dst)), mix(GreenOf(res), GreenOf(dst)),
                mix(BlueOf(res), BlueOf(dst)));
      }
    }
  }
}
