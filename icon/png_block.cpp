// PNG image blocks, decoded with libpng.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "icon/icon_detail.h"
#include "icon/png_chunks.h"
#include "icon/png_data.h"
#include "icon/png_direct.h"
#include "platform/bytes.h"
#include "platform/checked.h"

namespace {

// Deflate's longest output for a byte of input.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// The bytes of the filtered rows the header describes, each behind its filter byte, as one
// pass holds them; 0 before an IHDR.
std::uint64_t RowBytes(std::span<const std::uint8_t> ihdr) {
  // Samples a pixel by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
  constexpr std::int64_t kSamples[7] = {1, 4, 3, 1, 2, 4, 4};
  const std::int64_t bits =
      std::int64_t{std::min<std::uint8_t>(ihdr[8], 16)} * (ihdr[9] < 7 ? kSamples[ihdr[9]] : 4);
  const CheckedInt width = std::min<std::int64_t>(bytes::U32BigEndian(ihdr, 0), 1 << 24);
  const CheckedInt height = std::min<std::int64_t>(bytes::U32BigEndian(ihdr, 4), 1 << 24);
  const CheckedInt row = 1 + (width * bits + 7).Saturated() / 8;
  return static_cast<std::uint64_t>((height * row).Saturated());
}

}  // namespace

bool PngDataFitsItsRows(std::span<const std::uint8_t> block) {
  // What the rows hold twice over for the passes of an interlaced image, and what the
  // compressed data can inflate to at the most (1032 bytes a byte).
  std::uint64_t allowed = 0, compressed = 0;
  png_chunks::ForEach(block, [&](const png_chunks::Chunk& c) {
    if (c.type == "IHDR" && c.data.size() >= 13) allowed = 2 * RowBytes(c.data) + 65536;
    if (c.type == "IDAT") compressed += c.data.size();
    return true;
  });
  // Data too short to outgrow the rows by more than a moment's inflating is not measured.
  constexpr std::uint64_t kHarmless = 128 << 20;
  if (compressed * kMostInflatedPerByte <= allowed + kHarmless) return true;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::uint8_t sink[16384];
  png_chunks::ForEach(block, [&](const png_chunks::Chunk& c) {
    if (c.type != "IDAT") return true;
    z.next_in = const_cast<Bytef*>(c.data.data());
    z.avail_in = static_cast<uInt>(c.data.size());
    int result = Z_OK;
    while (result == Z_OK && z.avail_in > 0 && z.total_out <= allowed) {
      z.next_out = sink;
      z.avail_out = sizeof sink;
      result = inflate(&z, Z_NO_FLUSH);
    }
    // Past the allowance, at the stream's end, or at damage (which libpng reports): done.
    return result == Z_OK && z.total_out <= allowed;
  });
  const bool fits = z.total_out <= allowed;
  inflateEnd(&z);
  return fits;
}

bool PngDataCanFillItsRows(std::span<const std::uint8_t> block) {
  // The rest of the file counts as data after the last whole chunk, so a file cut short (the
  // decoder's to report) or with a damaged chunk length is not taken for a small one. Rows of up
  // to 64 MB need no data at all: making room for them is harmless.
  constexpr std::uint64_t kHarmlessRows = 64 << 20;
  std::uint64_t rows = 0, data = 0;
  std::size_t end = 8;
  png_chunks::ForEach(block, [&](const png_chunks::Chunk& c) {
    if (c.type == "IEND") return false;  // it and what follows count as data, as below
    if (c.type == "IHDR" && c.data.size() >= 13) rows = RowBytes(c.data);
    if (c.type == "IDAT") data += c.data.size();
    end = static_cast<std::size_t>(c.data.data() - block.data()) + c.data.size() + 4;
    return true;
  });
  if (end < block.size()) data += block.size() - end;
  return rows <= kHarmlessRows || data * kMostInflatedPerByte >= rows;
}

namespace icon_detail {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Icons are small; the limits only keep a hostile header from asking for gigabytes.
constexpr png_uint_32 kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 4096ULL * 4096ULL;

struct MemorySource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  MemorySource source;
  std::vector<png_bytep> rows;
  DecodedPng* out = nullptr;
};

// libpng reports errors by longjmp back into this frame, so it keeps no locals of its own that
// need destroying; everything lives in `r`.
bool RunRead(PngRead& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r.source, ReadFromMemory);
  png_set_user_limits(r.png, kMaxSide, kMaxSide);
  png_read_info(r.png, r.info);
  if (static_cast<std::uint64_t>(png_get_image_width(r.png, r.info)) *
          png_get_image_height(r.png, r.info) >
      kMaxPixels) {
    return false;
  }
  // Whatever the stored format, read 8-bit RGBA without gamma or colour management.
  png_set_expand(r.png);
  png_set_strip_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  const png_uint_32 width = png_get_image_width(r.png, r.info);
  const png_uint_32 height = png_get_image_height(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != static_cast<png_size_t>(width) * 4) return false;
  r.out->width = static_cast<int>(width);
  r.out->height = static_cast<int>(height);
  r.out->rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  r.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    r.rows[y] = r.out->rgba.data() + std::size_t{y} * width * 4;
  png_read_image(r.png, r.rows.data());
  // The pixels are complete here; trailing chunks are not needed.
  return true;
}

}  // namespace

bool IsPngBlock(std::span<const std::uint8_t> block) {
  return block.size() >= sizeof kPngSignature &&
         std::memcmp(block.data(), kPngSignature, sizeof kPngSignature) == 0;
}

int PngBitCount(std::span<const std::uint8_t> block) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height, depth, colour type.
  if (!IsPngBlock(block) || block.size() < 26 || std::memcmp(block.data() + 12, "IHDR", 4) != 0) {
    return 0;
  }
  const int depth = block[24];
  switch (block[25]) {
    case 0:
      return depth;  // grey
    case 2:
      return 3 * depth;  // RGB
    case 3:
      return depth;  // palette
    case 4:
      return 2 * depth;  // grey and alpha
    case 6:
      return 4 * depth;  // RGBA
    default:
      return 0;
  }
}

bool DecodePng(std::span<const std::uint8_t> block, DecodedPng& out) {
  // The direct decoder inflates into rows of exactly the header's size, so it needs no measure
  // of the data first; libpng's path below takes that measure once, for itself.
  const bool direct = DecodeDirectPng(block, [&out](std::uint32_t w, std::uint32_t h) {
    if (w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h > kMaxPixels)
      return static_cast<std::uint8_t*>(nullptr);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgba.assign(std::size_t{w} * h * 4, 0);
    return out.rgba.data();
  });
  return direct || DecodePngWithLibpng(block, out);
}

bool DecodePngWithLibpng(std::span<const std::uint8_t> block, DecodedPng& out) {
  out = DecodedPng{};
  if (!IsPngBlock(block) || !PngDataFitsItsRows(block)) return false;
  PngRead r;
  r.source = {block.data(), block.size(), 0};
  r.out = &out;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (r.png == nullptr) return false;
  r.info = png_create_info_struct(r.png);
  const bool ok = r.info != nullptr && RunRead(r);
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  if (!ok) out = DecodedPng{};
  return ok;
}

std::optional<BlockImage> BlockImageOf(std::span<const std::uint8_t> block) {
  if (IsPngBlock(block)) {
    const int bits = PngBitCount(block);
    if (bits == 0) return std::nullopt;
    return BlockImage{bytes::U32BigEndian(block, 16), bytes::U32BigEndian(block, 20), bits};
  }
  const std::optional<dib::IconLayout> layout = dib::ReadIconLayout(block);
  if (!layout) return std::nullopt;
  return BlockImage{layout->width, layout->height, layout->bits};
}

}  // namespace icon_detail
