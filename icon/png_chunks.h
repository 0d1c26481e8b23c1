#pragma once

// The chunks of PNG data after its signature, walked through the bounded byte reader: for the
// checks on PNG data and for the decoders here.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bytes.h"

namespace png_chunks {

struct Chunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> typeAndData;  // what the stored checksum covers
  std::uint32_t checksum = 0;                 // as stored
};

// Calls visit(chunk) for each whole chunk, IEND last, until visit returns false or a chunk is
// cut short (which the decoders report). True once IEND has been visited.
template <typename Visit>
bool ForEach(std::span<const std::uint8_t> png, Visit visit) {
  bytes::ByteReader in(png);
  in.skip(8);  // the signature
  while (in.has(8)) {
    const std::size_t at = in.offset();
    const std::uint64_t length = bytes::U32BigEndian(png, at);
    if (!in.skip(8) || !in.has(length + 4)) return false;
    in.skip(length + 4);
    const Chunk chunk{std::string_view(reinterpret_cast<const char*>(&png[at + 4]), 4),
                      png.subspan(at + 8, length), png.subspan(at + 4, length + 4),
                      bytes::U32BigEndian(png, at + 8 + length)};
    if (!visit(chunk)) return false;
    if (chunk.type == "IEND") return true;
  }
  return false;
}

}  // namespace png_chunks
