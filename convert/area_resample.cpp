#include "convert/area_resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

struct Tap {
  int index;
  float weight;
};

// For each of `count` target pixels, the source pixels its interval [i, i + 1) * size / count
// covers and the share of the interval each covers.
std::vector<std::vector<Tap>> Taps(int size, int count) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(count));
  const double step = static_cast<double>(size) / count;
  for (int i = 0; i < count; ++i) {
    // Whole-number ratios give whole-number bounds exactly, so blocks stay exact.
    const double a = static_cast<double>(i) * size / count;
    const double b = static_cast<double>(i + 1) * size / count;
    for (auto p = static_cast<int>(std::floor(a)); p < size && p < b; ++p) {
      const double covered = std::min(b, p + 1.0) - std::max(a, static_cast<double>(p));
      if (covered > 1e-12)
        taps[static_cast<std::size_t>(i)].push_back({p, static_cast<float>(covered / step)});
    }
  }
  return taps;
}

std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

PremultipliedImage::PremultipliedImage(const RgbaBitmap& source)
    : width_(source.width), height_(source.height) {
  if (source.Empty() || source.pixels.size() != static_cast<std::size_t>(width_) *
                                                    static_cast<std::size_t>(height_) * 4)
    throw std::invalid_argument("an empty or inconsistent picture cannot be resampled");
  pixels_.resize(source.pixels.size());
  for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
    const float a = source.pixels[i + 3];
    if (a < 255) opaque_ = false;
    const float k = a / 255.0f;
    pixels_[i] = source.pixels[i] * k;
    pixels_[i + 1] = source.pixels[i + 1] * k;
    pixels_[i + 2] = source.pixels[i + 2] * k;
    pixels_[i + 3] = a;
  }
}

RgbaBitmap PremultipliedImage::Resample(int width, int height) const {
  if (width < 1 || height < 1) throw std::invalid_argument("a picture needs a size");
  const auto tapsX = Taps(width_, width);
  const auto tapsY = Taps(height_, height);
  const auto w = static_cast<std::size_t>(width);
  // Across first: each source row becomes `width` pixels.
  std::vector<float> across(static_cast<std::size_t>(height_) * w * 4, 0.0f);
  for (int y = 0; y < height_; ++y) {
    const float* in = pixels_.data() + static_cast<std::size_t>(y) * width_ * 4;
    float* out = across.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      float r = 0, g = 0, b = 0, a = 0;
      for (const Tap& t : tapsX[x]) {
        const float* p = in + static_cast<std::size_t>(t.index) * 4;
        r += p[0] * t.weight;
        g += p[1] * t.weight;
        b += p[2] * t.weight;
        a += p[3] * t.weight;
      }
      out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    }
  }
  // Then down, and back to straight alpha.
  RgbaBitmap result(width, height);
  std::vector<double> sum(w * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (const Tap& t : tapsY[static_cast<std::size_t>(y)]) {
      const float* row = across.data() + static_cast<std::size_t>(t.index) * w * 4;
      for (std::size_t i = 0; i < w * 4; ++i) sum[i] += static_cast<double>(row[i]) * t.weight;
    }
    std::uint8_t* out = result.At(0, y);
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      const double* s = sum.data() + x * 4;
      const double a = opaque_ ? 255.0 : s[3];
      if (a < 0.5) {  // rounds to fully transparent
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      const double k = 255.0 / a;
      out[0] = Byte(s[0] * k);
      out[1] = Byte(s[1] * k);
      out[2] = Byte(s[2] * k);
      out[3] = Byte(a);
    }
  }
  return result;
}
