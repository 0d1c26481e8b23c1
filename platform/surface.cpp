/*
 * Surface keeps a width-by-height grid of 24-bit colours, one per pixel in rows top first, and
 * clears the top byte on every store. Reads outside the grid give -1 and writes there are dropped,
 * while fills and copies clip to the grid. BitBlt and StretchBlt combine each source pixel with
 * the destination through ApplyRasterOp, reading from a copy when the source is the same surface.
 */
#include "platform/surface.h"

#include <algorithm>

namespace {
constexpr Colour kColourBits = 0x00FFFFFF;
}

Colour ApplyRasterOp(std::uint32_t rop, Colour s, Colour d) {
  if (rop == RasterOp::kSrcCopy) return s & kColourBits;
  // The operation's index byte holds the result for each (pattern, source, destination) bit
  // combination at bit (p << 2 | s << 1 | d); with a black pattern only bits 0..3 matter.
  const std::uint32_t table = (rop >> 16) & 0xFF;
  auto all = [&](int bit) -> Colour { return ((table >> bit) & 1U) ? kColourBits : 0U; };
  // Each term keeps the bits whose source and destination values match one combination; e.g. an
  // index byte of 0x66 sets bits 1 and 2, giving s XOR d.
  const Colour r = (~s & ~d & all(0)) | (~s & d & all(1)) | (s & ~d & all(2)) | (s & d & all(3));
  return r & kColourBits;
}

Surface::Surface(int width, int height, Colour fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill & kColourBits) {}

std::int32_t Surface::Point(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  // Stored colours have the top byte cleared, so -1 cannot collide with a real pixel.
  return static_cast<std::int32_t>(pixels_[static_cast<std::size_t>(y) * width_ + x]);
}

void Surface::SetPixel(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = colour & kColourBits;
}

void Surface::Fill(Colour colour) { std::fill(pixels_.begin(), pixels_.end(), colour & kColourBits); }

void Surface::FillRect(int x, int y, int width, int height, Colour colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // A negative width can put x1 below x0; e.g. x=-5, width=3 gives x0=0, x1=-2, and the max below
  // keeps that range empty.
  const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
  for (int row = y0; row < y1; ++row) {
    auto line = Row(row);
    std::fill(line.begin() + x0, line.begin() + std::max(x0, x1), colour & kColourBits);
  }
}

void Surface::BitBlt(int dx, int dy, int w, int h, const Surface& source, int sx, int sy,
                     std::uint32_t rop) {
  // Clip against both surfaces; the offsets stay paired.
  int left = std::max({0, -dx, -sx});
  // E.g. dx=-2, sx=1 gives left=2, so the first column copied reads source column 3 into
  // destination column 0.
  int top = std::max({0, -dy, -sy});
  int right = std::min({w, width_ - dx, source.width_ - sx});
  int bottom = std::min({h, height_ - dy, source.height_ - sy});
  if (right <= left || bottom <= top) return;
  // Copying from itself, overlapping rows would read pixels already written, so the reads come
  // from a copy.
  const bool self = &source == this;
  const Surface copy = self ? source : Surface();
  const Surface& src = self ? copy : source;
  for (int row = top; row < bottom; ++row) {
    auto from = src.Row(sy + row);
    auto to = Row(dy + row);
    for (int col = left; col < right; ++col) {
      Colour& target = to[static_cast<std::size_t>(dx + col)];
      target = ApplyRasterOp(rop, from[static_cast<std::size_t>(sx + col)], target);
    }
  }
}

void Surface::StretchBlt(int dx, int dy, int dw, int dh, const Surface& source, int sx, int sy,
                         int sw, int sh, std::uint32_t rop) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // Equal sizes go to BitBlt, which clips the whole rectangle up front.
  if (dw == sw && dh == sh) return BitBlt(dx, dy, dw, dh, source, sx, sy, rop);
  const bool self = &source == this;
  const Surface copy = self ? source : Surface();
  const Surface& src = self ? copy : source;
  for (int row = std::max(0, -dy); row < dh && dy + row < height_; ++row) {
    // Nearest pixel centre: row r reads floor((2r+1)*sh/(2*dh)); shrinking 4 rows to 2 takes
    // source rows 1 and 3; 64-bit products avoid overflow.
    const int srcY = sy + static_cast<int>((2LL * row + 1) * sh / (2LL * dh));
    if (srcY < 0 || srcY >= src.height_) continue;
    auto from = src.Row(srcY);
    auto to = Row(dy + row);
    for (int col = std::max(0, -dx); col < dw && dx + col < width_; ++col) {
      const int srcX = sx + static_cast<int>((2LL * col + 1) * sw / (2LL * dw));
      if (srcX < 0 || srcX >= src.width_) continue;
      Colour& target = to[static_cast<std::size_t>(dx + col)];
      target = ApplyRasterOp(rop, from[static_cast<std::size_t>(srcX)], target);
    }
  }
}
