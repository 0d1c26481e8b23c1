// The direct PNG decoder gives exactly the pixels written, whatever each row's filter, and
// leaves every other kind of PNG, and every damaged one, to libpng.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "icon/png_direct.h"
#include "icon/png_encode.h"
#include "tests/support/support.h"

namespace {

using Chunks = std::vector<std::pair<std::string, Bytes>>;

// Values that wrap around when filtered, and rows of few values where the Paeth predictor's
// distances tie.
RgbaBitmap Pixels(int width, int height, bool opaque) {
  RgbaBitmap image(width, height);
  std::uint32_t seed = 99;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.At(x, y);
      for (int k = 0; k < 4; ++k) {
        // A linear congruential step; the top byte is the value, masked to 0..3 on rows whose y is
        // not a multiple of 3, so those rows hold few distinct values.
        seed = seed * 1664525u + 1013904223u;
        p[k] = static_cast<std::uint8_t>((seed >> 24) & (y % 3 == 0 ? 255 : 3));
      }
      // With alpha forced to 255, RgbWhereOpaque writes colour type 2 instead of 6.
      if (opaque) p[3] = 255;
    }
  return image;
}

std::optional<Bytes> Direct(const Bytes& png, bool giveRoom = true) {
  Bytes out;
  const bool ok = DecodeDirectPng(png, [&](std::uint32_t w, std::uint32_t h) {
    // The decoder asks for room once it knows the size; widening to size_t before multiplying
    // keeps w*h*4 from overflowing 32 bits. Returning nullptr checks that the decoder then reports
    // failure.
    out.assign(std::size_t{w} * h * 4, 0);
    return giveRoom ? out.data() : nullptr;
  });
  if (!ok) return std::nullopt;
  return out;
}

Chunks Split(const Bytes& png) {
  Chunks chunks;
  // Walks the chunks after the 8-byte signature: a 4-byte big-endian length, a 4-byte type, the
  // data, then a 4-byte checksum, hence 12 bytes beyond the data. The checksum is dropped here
  // because Join recomputes it.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    chunks.emplace_back(std::string(png.begin() + at + 4, png.begin() + at + 8),
                        Bytes(png.begin() + at + 8, png.begin() + at + 8 + length));
    at += 12 + length;
  }
  return chunks;
}

void Put32BigEndian(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes Join(const Chunks& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& [type, data] : chunks) {
    Put32BigEndian(png, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    Put32BigEndian(
        png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  }
  return png;
}

// The rows as filtered and deflated, and back.
Bytes Inflated(const Bytes& deflated, std::size_t size) {
  Bytes rows(size);
  uLongf length = size;
  // The caller sizes rows to at least the inflated length; uncompress lowers length to the number
  // of bytes it wrote.
  EXPECT_EQ(uncompress(rows.data(), &length, deflated.data(), deflated.size()), Z_OK);
  rows.resize(length);
  return rows;
}
Bytes Deflated(const Bytes& rows) {
  Bytes data(compressBound(rows.size()));
  uLongf length = data.size();
  EXPECT_EQ(compress(data.data(), &length, rows.data(), rows.size()), Z_OK);
  data.resize(length);
  return data;
}

TEST(PngDirect, EveryFilterOfRgbAndRgbaGivesThePixelsWritten) {
  using F = PngFilter;
  for (bool opaque : {false, true})
    for (auto [width, height] : {std::pair{1, 1}, std::pair{5, 7}, std::pair{37, 6}})
      for (F filter : {F::None, F::Sub, F::Up, F::Average, F::Paeth, F::MinSum}) {
        const std::string what = std::string(opaque ? "RGB " : "RGBA ") + std::to_string(width) +
                                 "x" + std::to_string(height) + ", filter " +
                                 std::to_string(static_cast<int>(filter));
        const RgbaBitmap image = Pixels(width, height, opaque);
        const Bytes png = EncodePngWith(image, PngChannels::RgbWhereOpaque, {{filter}, 1, 1, 1, 6});
        // Byte 25 is the IHDR colour type: 8 signature bytes, 8 bytes of length and type, then
        // width, height and depth come first. The value is 2 for RGB and 6 for RGBA.
        ASSERT_EQ(png[25], opaque ? 2 : 6) << what;
        const std::optional<Bytes> decoded = Direct(png);
        ASSERT_TRUE(decoded) << what;
        EXPECT_EQ(*decoded, image.pixels) << what;
      }
}

TEST(PngDirect, DataSpreadOverSeveralChunksAmongOthersDecode) {
  const RgbaBitmap image = Pixels(40, 30, false);
  Chunks chunks = Split(EncodePng(image, PngChannels::Rgba));
  ASSERT_EQ(chunks[1].first, "IDAT");
  const Bytes data = chunks[1].second;
  const std::size_t third = data.size() / 3;
  chunks.erase(chunks.begin() + 1);
  // The image data becomes three consecutive IDATs with an ancillary chunk before and after them,
  // which the decoder has to skip.
  chunks.insert(chunks.begin() + 1, {{"gAMA", {0, 0, 0xB1, 0x8F}},
                                     {"IDAT", Bytes(data.begin(), data.begin() + third)},
                                     {"IDAT", Bytes(data.begin() + third, data.end() - third)},
                                     {"IDAT", Bytes(data.end() - third, data.end())},
                                     {"tEXt", {'a', 0, 'b'}}});
  const std::optional<Bytes> decoded = Direct(Join(chunks));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, image.pixels);
}

RgbaBitmap TwoColours() {
  RgbaBitmap image(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) image.At(x, y)[0] = (x + y) % 2 ? 200 : 10;
  return image;
}

// Each of these is left to libpng: other kinds of PNG, and damage libpng is to report.
TEST(PngDirect, LeavesOtherKindsAndDamageToLibpng) {
  const RgbaBitmap image = Pixels(9, 8, false);
  const Bytes good = EncodePng(image, PngChannels::Rgba);
  const Chunks chunks = Split(good);
  ASSERT_TRUE(Direct(good));
  // There are 8 rows, each a filter byte plus 9 RGBA pixels, so 8 * 37 = 296 bytes.
  const std::size_t rowsSize = 8 * (9 * 4 + 1);
  const auto withRows = [&](const std::function<void(Bytes&)>& change) {
    Chunks c = chunks;
    // The 64 spare bytes let uncompress succeed even when the stream holds more than the rows.
    Bytes rows = Inflated(c[1].second, rowsSize + 64);
    change(rows);
    c[1].second = Deflated(rows);
    return Join(c);
  };
  const auto withHeader = [&](int at, std::uint8_t value) {
    Chunks c = chunks;
    // Indexes into the IHDR data: 8 is the bit depth, 9 the colour type and 12 the interlace
    // method. Join then refreshes the checksum.
    c[0].second[static_cast<std::size_t>(at)] = value;
    return Join(c);
  };
  const auto inserted = [&](std::size_t where, std::string type, Bytes data) {
    Chunks c = chunks;
    // At index 1 the new chunk lands after IHDR and before the image data.
    c.insert(c.begin() + static_cast<long>(where), {std::move(type), std::move(data)});
    return Join(c);
  };
  // IEND fills the last 12 bytes, so good.size() - 13 is the final byte of the IDAT's checksum.
  Bytes badCrc = good;
  badCrc[good.size() - 12 - 1] ^= 1;  // the IDAT's checksum, just before IEND
  // The same data is cut into two IDATs with a tEXt between them, a split the direct decoder must
  // refuse.
  Bytes split = Join({chunks[0],
                      {"IDAT", Bytes(chunks[1].second.begin(), chunks[1].second.begin() + 5)},
                      {"tEXt", {'a', 0}},
                      {"IDAT", Bytes(chunks[1].second.begin() + 5, chunks[1].second.end())},
                      chunks.back()});
  // With only two distinct colours the smallest form is a palette, colour type 3.
  const Bytes palette = EncodePng(TwoColours(), PngChannels::Smallest);
  ASSERT_EQ(palette[25], 3);
  // In the bad-filter case rows[37] is the second row's filter byte, set to 5, while filter types
  // run from 0 to 4. The resize cases leave the rows one byte short, or 10 bytes over, after the
  // last row.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"a palette", palette},
      {"16-bit samples", withHeader(8, 16)},
      {"grey", withHeader(9, 0)},
      {"interlaced", withHeader(12, 1)},
      {"a colour key", inserted(1, "tRNS", {0, 1, 0, 2, 0, 3})},
      {"an unknown critical chunk", inserted(1, "ABCD", {1, 2})},
      {"a damaged checksum", badCrc},
      {"cut short before its end", Bytes(good.begin(), good.end() - 12)},
      {"data split by another chunk", split},
      {"a row filter that does not exist", withRows([](Bytes& rows) { rows[9 * 4 + 1] = 5; })},
      {"rows short of the image", withRows([&](Bytes& rows) { rows.resize(rowsSize - 1); })},
      {"data past the last row", withRows([&](Bytes& rows) { rows.resize(rowsSize + 10); })},
  };
  for (const auto& [what, png] : cases) EXPECT_FALSE(Direct(png)) << what;
  // The data is valid, but the callback hands back no buffer.
  EXPECT_FALSE(Direct(good, false)) << "no room for the pixels";
}

}  // namespace
