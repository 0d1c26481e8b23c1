#include "convert/area_resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// The source pixels target pixel i covers: `count` of them from `first`, their shares at
// `weights[offset]`.
struct Span {
  int first = 0;
  int count = 0;
  std::size_t offset = 0;
};

struct Taps {
  std::vector<Span> spans;
  std::vector<float> weights;
};

// For each of `count` target pixels, the source pixels its interval [i, i + 1) * size / count
// covers and the share of the interval each covers.
Taps MakeTaps(int size, int count) {
  Taps taps;
  taps.spans.resize(static_cast<std::size_t>(count));
  const double step = static_cast<double>(size) / count;
  for (int i = 0; i < count; ++i) {
    // Whole-number ratios give whole-number bounds exactly, so blocks stay exact.
    const double a = static_cast<double>(i) * size / count;
    const double b = static_cast<double>(i + 1) * size / count;
    Span& span = taps.spans[static_cast<std::size_t>(i)];
    span.offset = taps.weights.size();
    for (auto p = static_cast<int>(std::floor(a)); p < size && p < b; ++p) {
      const double covered = std::min(b, p + 1.0) - std::max(a, static_cast<double>(p));
      if (covered <= 1e-12) continue;
      if (span.count == 0) span.first = p;
      ++span.count;
      taps.weights.push_back(static_cast<float>(covered / step));
    }
  }
  return taps;
}

std::uint8_t Byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

// Adds one source row, premultiplied and weighted, into the sums of red, green, blue and alpha.
// The sums are kept apart, channel by channel, so the compiler vectorises the loop; where the
// processor has AVX2 it takes eight pixels a step instead of four. Both add and multiply the same
// numbers in the same order (no fused multiply-add), so every processor gets the same bytes.
// A ThreadSanitizer build takes the one plain version: the clones' resolver runs while the
// program is being loaded, before the sanitizer's runtime is ready, and crashes there.
#if defined(__SANITIZE_THREAD__)
#define BRX_ROW_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRX_ROW_CLONES
#endif
#endif
#ifndef BRX_ROW_CLONES
#define BRX_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#endif
BRX_ROW_CLONES void AddRow(const Colour* row, const std::uint8_t* opacity, float weight, std::size_t n, float* red,
            float* green, float* blue, float* alpha) {
  for (std::size_t x = 0; x < n; ++x) {
    const float w = opacity ? weight * static_cast<float>(opacity[x]) : weight * 255.0f;
    red[x] += static_cast<float>(row[x] & 0xFF) * w;
    green[x] += static_cast<float>((row[x] >> 8) & 0xFF) * w;
    blue[x] += static_cast<float>((row[x] >> 16) & 0xFF) * w;
    alpha[x] += w;
  }
}

}  // namespace

AreaResampler::AreaResampler(const Surface& colour, std::span<const std::uint8_t> alpha)
    : colour_(colour), alpha_(alpha) {
  if (colour.Empty()) throw std::invalid_argument("an empty picture cannot be resampled");
  if (!alpha.empty() && alpha.size() != colour.Pixels().size())
    throw std::invalid_argument("the opacities do not match the picture");
}

// Down first, a target row at a time: each covered source row is added into one row of sums;
// then across that row.
RgbaBitmap AreaResampler::Resample(int width, int height) const {
  if (width < 1 || height < 1) throw std::invalid_argument("a picture needs a size");
  const int sourceWidth = colour_.Width();
  const Taps across = MakeTaps(sourceWidth, width);
  const Taps down = MakeTaps(colour_.Height(), height);
  const auto n = static_cast<std::size_t>(sourceWidth);
  std::vector<float> sums(n * 4);
  float* const red = sums.data();
  float* const green = red + n;
  float* const blue = green + n;
  float* const alpha = blue + n;
  RgbaBitmap result(width, height);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    const Span& rows = down.spans[static_cast<std::size_t>(y)];
    for (int t = 0; t < rows.count; ++t) {
      const int sourceY = rows.first + t;
      const float weight = down.weights[rows.offset + static_cast<std::size_t>(t)];
      AddRow(colour_.Row(sourceY).data(),
             alpha_.empty() ? nullptr : alpha_.data() + static_cast<std::size_t>(sourceY) * n,
             weight, n, red, green, blue, alpha);
    }
    std::uint8_t* out = result.At(0, y);
    for (int x = 0; x < width; ++x, out += 4) {
      const Span& columns = across.spans[static_cast<std::size_t>(x)];
      float r = 0, g = 0, b = 0, a = 0;
      const float* w = across.weights.data() + columns.offset;
      for (int t = 0; t < columns.count; ++t) {
        const auto i = static_cast<std::size_t>(columns.first + t);
        r += red[i] * w[t];
        g += green[i] * w[t];
        b += blue[i] * w[t];
        a += alpha[i] * w[t];
      }
      if (a < 0.5f) {  // rounds to fully transparent
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Colours were multiplied by alpha (0-255); dividing by the mean alpha undoes it.
      const float k = 1.0f / a;
      out[0] = Byte(r * k);
      out[1] = Byte(g * k);
      out[2] = Byte(b * k);
      out[3] = Byte(a);
    }
  }
  return result;
}
