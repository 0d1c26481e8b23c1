#include "icon/png_direct.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "icon/icon_detail.h"
#include "icon/png_chunks.h"
#include "platform/bytes.h"

namespace {

constexpr std::uint64_t kMostData = 64 << 20;  // inflated bytes decoded here

enum Filter { kNone, kSub, kUp, kAverage, kPaeth };

// A pixel's four channels side by side, widened so sums do not wrap.
using Bytes4 = std::uint8_t __attribute__((vector_size(4)));
using Lanes = std::int16_t __attribute__((vector_size(8)));

template <std::size_t bytes>
Lanes Load(const std::uint8_t* p) {
  Bytes4 b{};
  std::memcpy(&b, p, bytes);
  return __builtin_convertvector(b, Lanes);
}

Lanes Abs(Lanes v) { return (v ^ (v >> 15)) - (v >> 15); }

// The Paeth predictor of four channels at once, by selects rather than branches.
Lanes Paeth(Lanes a, Lanes b, Lanes c) {
  const Lanes towardsA = b - c, towardsB = a - c;
  const Lanes pa = Abs(towardsA), pb = Abs(towardsB), pc = Abs(towardsA + towardsB);
  const Lanes useA = (pa <= pb) & (pa <= pc);
  const Lanes useB = ~useA & (pb <= pc);
  return (a & useA) | (b & useB) | (c & ~(useA | useB));
}

// One row of `bpp`-byte pixels through filter F into RGBA: `up` is the RGBA row above (zeros
// above the first). None and up need nothing from the left and run as plain loops; the others
// depend on the pixel just made, so they go pixel by pixel with its channels side by side.
template <int F, std::size_t bpp>
void UnfilterRow(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out,
                 std::size_t width) {
  if constexpr (F == kNone || F == kUp) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t k = 0; k < bpp; ++k)
        out[x * 4 + k] =
            static_cast<std::uint8_t>(in[x * bpp + k] + (F == kUp ? up[x * 4 + k] : 0));
      if constexpr (bpp == 3) out[x * 4 + 3] = 255;
    }
  } else {
    Lanes a{}, c{};  // nothing to the left of the first pixel
    for (std::size_t x = 0; x < width; ++x) {
      const Lanes b = Load<4>(up + x * 4);
      Lanes predicted = a;
      if constexpr (F == kAverage) predicted = (a + b) >> 1;
      if constexpr (F == kPaeth) predicted = Paeth(a, b, c);
      Lanes made = (Load<bpp>(in + x * bpp) + predicted) & 0xFF;
      if constexpr (bpp == 3) made[3] = 255;
      const Bytes4 bytes = __builtin_convertvector(made, Bytes4);
      std::memcpy(out + x * 4, &bytes, 4);
      a = made;
      c = b;
    }
  }
}

template <std::size_t bpp>
bool Unfilter(const std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
              std::uint8_t* out) {
  using Row = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);
  static constexpr Row kRows[5] = {UnfilterRow<kNone, bpp>, UnfilterRow<kSub, bpp>,
                                   UnfilterRow<kUp, bpp>, UnfilterRow<kAverage, bpp>,
                                   UnfilterRow<kPaeth, bpp>};
  const std::size_t stride = std::size_t{width} * bpp + 1, outStride = std::size_t{width} * 4;
  const std::vector<std::uint8_t> zeros(outStride, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* in = data.data() + y * stride;
    if (in[0] > kPaeth) return false;
    std::uint8_t* row = out + y * outStride;
    kRows[in[0]](in + 1, y > 0 ? row - outStride : zeros.data(), row, width);
  }
  return true;
}

}  // namespace

bool DecodeDirectPng(std::span<const std::uint8_t> png, const PngRoom& room) {
  if (!icon_detail::IsPngBlock(png)) return false;
  std::uint32_t width = 0, height = 0;
  std::size_t bpp = 0;
  std::vector<std::uint8_t> compressed;
  bool header = false, palette = false, dataDone = false;
  const bool whole = png_chunks::ForEach(png, [&](const png_chunks::Chunk& c) {
    const auto letter = [](char ch) {
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    };
    // As libpng refuses them: a length over 2^31 - 1, a name of other than letters, and a
    // critical chunk whose checksum does not match.
    const bool critical = (c.type[0] & 0x20) == 0;
    if (c.data.size() > 0x7FFFFFFFu || !std::all_of(c.type.begin(), c.type.end(), letter) ||
        (critical && c.checksum != crc32(crc32(0, nullptr, 0), c.typeAndData.data(),
                                         static_cast<uInt>(c.typeAndData.size()))))
      return false;
    if (!header) {
      // 8-bit RGB or RGBA, deflated, filtered by rows, not interlaced.
      const auto& d = c.data;
      if (c.type != "IHDR" || d.size() != 13 || d[8] != 8 || (d[9] != 2 && d[9] != 6) ||
          d[10] != 0 || d[11] != 0 || d[12] != 0)
        return false;
      width = bytes::U32BigEndian(d, 0);
      height = bytes::U32BigEndian(d, 4);
      bpp = d[9] == 6 ? 4 : 3;
      header = true;
      return width != 0 && height != 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu &&
             std::uint64_t{height} * (std::uint64_t{width} * bpp + 1) <= kMostData;
    }
    if (c.type == "IDAT") {
      if (dataDone) return false;  // data split by other chunks
      compressed.insert(compressed.end(), c.data.begin(), c.data.end());
      return true;
    }
    if (c.type == "IEND") return true;
    if (!compressed.empty()) dataDone = true;
    // A suggested palette comes once, whole and before the data, or libpng has a word to say.
    if (c.type == "PLTE") {
      if (palette || dataDone || c.data.empty() || c.data.size() % 3 != 0 || c.data.size() > 768)
        return false;
      palette = true;
      return true;
    }
    // A colour key makes pixels transparent; other critical chunks are libpng's to judge.
    return c.type != "tRNS" && !critical;
  });
  if (!whole || compressed.empty()) return false;
  std::vector<std::uint8_t> rows(std::size_t{height} * (std::size_t{width} * bpp + 1));
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  // Without a place for the length, anything but rows filled exactly is an error.
  if (!inflater ||
      libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), rows.data(),
                                 rows.size(), nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  std::uint8_t* out = room(width, height);
  if (out == nullptr) return false;
  return bpp == 4 ? Unfilter<4>(rows, width, height, out) : Unfilter<3>(rows, width, height, out);
}
