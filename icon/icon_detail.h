#pragma once

// Helpers shared by the parts of cFileIcon: little-endian fields, the bitmap header of a block
// and PNG blocks. Internal to the icon library.

#include <cstdint>
#include <span>
#include <vector>

#include "icon/cFileIcon.h"
#include "platform/bytes.h"

namespace icon_detail {

// Little-endian fields; the caller has checked that the bytes are there.
using bytes::PutU16;
using bytes::PutU32;
using bytes::SetU32;
using bytes::U16;
using bytes::U32;

// The bitmap header at the start of a block. Bytes the block lacks read as 0, so a short or
// foreign block gives a header of zeros rather than a read past its end.
BitmapInfoHeader ReadBitmapHeader(std::span<const std::uint8_t> block);
std::vector<std::uint8_t> BitmapHeaderBytes(const BitmapInfoHeader& header);

// Blocks may overlap or repeat in a hostile file or group; this bounds what a small file can
// make us allocate for one icon.
inline constexpr std::int64_t kMaxTotalBlockBytes = std::int64_t{256} << 20;

// Whether rows * stride bytes starting at offset lie within size bytes, without overflow.
inline bool Fits(std::int64_t offset, std::int64_t rows, std::int64_t stride, std::int64_t size) {
  if (offset < 0 || rows < 0 || stride < 0 || offset > size) return false;
  if (rows == 0 || stride == 0) return true;
  return rows <= (size - offset) / stride;
}

// PNG-compressed image blocks.
bool IsPngBlock(std::span<const std::uint8_t> block);
// Bits per pixel that the PNG's header declares (depth times channels); 0 if unreadable.
int PngBitCount(std::span<const std::uint8_t> block);

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits a channel, straight alpha, top row first
};
// Decodes the whole PNG; false (and `out` unspecified) on any fault of the data.
bool DecodePng(std::span<const std::uint8_t> block, DecodedPng& out);

}  // namespace icon_detail
