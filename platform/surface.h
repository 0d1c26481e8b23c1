#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/colour.h"

// Raster operations for the blits: the low 24 bits of a ternary raster-operation code. Only the
// source and destination take part; a pattern, where an operation names one, is black.
namespace RasterOp {
inline constexpr std::uint32_t kSrcCopy = 0x00CC0020;
inline constexpr std::uint32_t kSrcPaint = 0x00EE0086;
inline constexpr std::uint32_t kSrcAnd = 0x008800C6;
inline constexpr std::uint32_t kSrcInvert = 0x00660046;
inline constexpr std::uint32_t kSrcErase = 0x00440328;
inline constexpr std::uint32_t kNotSrcCopy = 0x00330008;
inline constexpr std::uint32_t kNotSrcErase = 0x001100A6;
inline constexpr std::uint32_t kMergePaint = 0x00BB0226;
inline constexpr std::uint32_t kDstInvert = 0x00550009;
inline constexpr std::uint32_t kBlackness = 0x00000042;
inline constexpr std::uint32_t kWhiteness = 0x00FF0062;
}  // namespace RasterOp

// A drawing surface: W x H pixels of 0x00BBGGRR colour values, top row first, with a background
// colour. It stands where the icon library expects a device context.
class Surface {
 public:
  Surface() = default;
  Surface(int width, int height, Colour fill = RGB(0, 0, 0));

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  Colour BackColour() const { return backColour_; }
  void SetBackColour(Colour colour) { backColour_ = colour; }

  // The colour at (x, y), or -1 when the point lies outside the surface.
  std::int32_t Point(int x, int y) const;
  void SetPixel(int x, int y, Colour colour);  // ignored outside the surface
  void Fill(Colour colour);
  void FillRect(int x, int y, int width, int height, Colour colour);  // clipped

  std::span<Colour> Row(int y) { return {pixels_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)}; }
  std::span<const Colour> Row(int y) const { return {pixels_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)}; }
  std::span<const Colour> Pixels() const { return pixels_; }
  std::span<Colour> Pixels() { return pixels_; }

  // Copies the w x h area of `source` at (sx, sy) to (dx, dy), combined by `rop`. Pixels whose
  // source or destination lies outside its surface are left alone.
  void BitBlt(int dx, int dy, int w, int h, const Surface& source, int sx, int sy,
              std::uint32_t rop = RasterOp::kSrcCopy);

  // Stretches the sw x sh area of `source` at (sx, sy) onto dw x dh at (dx, dy), taking for each
  // destination pixel the source pixel under its centre (enlarging gives exact blocks).
  void StretchBlt(int dx, int dy, int dw, int dh, const Surface& source, int sx, int sy, int sw,
                  int sh, std::uint32_t rop = RasterOp::kSrcCopy);

  friend bool operator==(const Surface&, const Surface&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  Colour backColour_ = RGB(255, 255, 255);
  std::vector<Colour> pixels_;
};

// Combines one source and one destination colour by a raster operation.
Colour ApplyRasterOp(std::uint32_t rop, Colour source, Colour destination);
