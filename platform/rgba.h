#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture with straight (not premultiplied) alpha: 4 bytes a pixel, red, green, blue, alpha,
// rows top first. The multi-size icon path carries its images in this form from the renderer to
// the palette reduction and the icon blocks.
struct RgbaBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RgbaBitmap() = default;
  RgbaBitmap(int w, int h)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {}

  bool Empty() const { return width <= 0 || height <= 0; }
  std::size_t Index(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           4;
  }
  std::uint8_t* At(int x, int y) { return pixels.data() + Index(x, y); }
  const std::uint8_t* At(int x, int y) const { return pixels.data() + Index(x, y); }
};
