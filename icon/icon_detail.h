#pragma once

// Helpers shared by the parts of cFileIcon: little-endian fields and PNG blocks. Internal to the
// icon library; the bitmap rules are in dib.h.

#include <cstdint>
#include <optional>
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

// Blocks may overlap or repeat in a hostile file or group; this bounds what a small file can
// make us allocate for one icon.
inline constexpr std::int64_t kMaxTotalBlockBytes = std::int64_t{256} << 20;

// PNG-compressed image blocks.
bool IsPngBlock(std::span<const std::uint8_t> block);
// Bits per pixel that the PNG's header declares (depth times channels); 0 if unreadable.
int PngBitCount(std::span<const std::uint8_t> block);

// The size and bits a pixel an image block declares: a PNG's header, or a bitmap's that can be
// decoded (the height of the picture, not of the doubled bitmap). None when neither reads.
struct BlockImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bits = 0;
};
std::optional<BlockImage> BlockImageOf(std::span<const std::uint8_t> block);

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits a channel, straight alpha, top row first
};
// Decodes the whole PNG; false (and `out` unspecified) on any fault of the data.
bool DecodePng(std::span<const std::uint8_t> block, DecodedPng& out);
// The same through libpng alone, never the direct decoder: what the direct decoder is held to.
bool DecodePngWithLibpng(std::span<const std::uint8_t> block, DecodedPng& out);

}  // namespace icon_detail
