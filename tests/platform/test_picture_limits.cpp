// The picture limit read from headers before any decoder runs, and the catching of what codec
// libraries print themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap_checks.h"
#include "platform/bytes.h"
#include "platform/stderr_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value goes through bytes::PutU32 as 4 bytes, in the order given.
Bytes Le(std::initializer_list<std::uint32_t> longs) {
  Bytes out;
  for (std::uint32_t v : longs) bytes::PutU32(out, v);
  return out;
}
Bytes Le16(std::initializer_list<std::uint16_t> words) {
  Bytes out;
  for (std::uint16_t v : words) bytes::PutU16(out, v);
  return out;
}
// High byte first, as JPEG lengths and sizes are stored.
Bytes Be16(std::initializer_list<std::uint16_t> words) {
  Bytes out;
  for (std::uint16_t v : words) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 40 bytes: size 40, width and height, then planes 1 and 24 bits (2 bytes each), then six zero
// longs (4+4+4+2+2+24).
Bytes InfoHeader(std::int32_t width, std::int32_t height) {
  return Cat({Le({40, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}),
              Le16({1, 24}), Le({0, 0, 0, 0, 0, 0})});
}
// 14 bytes: "BM", then file size, reserved and pixel offset, which is 54 (14 + 40).
Bytes FileHeader() { return Cat({{'B', 'M'}, Le({0, 0, 54})}); }
// The 12-byte OS/2 header, whose sizes are 16-bit, so 65535 is its largest width.
Bytes CoreHeader(std::uint16_t width, std::uint16_t height) {
  return Cat({Le({12}), Le16({width, height, 1, 24})});
}
Bytes Gif(std::uint16_t screenW, std::uint16_t screenH, std::uint16_t left, std::uint16_t top,
          std::uint16_t width, std::uint16_t height) {
  // The screen descriptor flags are zero, so no colour table follows. The image descriptor (0x2C)
  // places the picture at left, top, so its far edges are left+width and top+height.
  return Cat({{'G', 'I', 'F', '8', '9', 'a'}, Le16({screenW, screenH}), {0, 0, 0},
              {0x21, 0xF9, 4, 1, 0, 0, 0, 0},  // a graphic control extension first
              {0x2C}, Le16({left, top, width, height}), {0, 2, 2, 0x44, 1, 0, 0x3B}});
}
Bytes Png(std::uint32_t width, std::uint32_t height) {
  // Width and height follow IHDR's type high byte first. The trailing nine bytes are depth 8,
  // colour type 2 and zeros.
  Bytes ihdr = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
  return Cat({ihdr, {8, 2, 0, 0, 0, 0, 0, 0, 0}});
}
Bytes Jpeg(std::uint16_t width, std::uint16_t height) {
  // SOF2 (0xFFC2, progressive) comes after an APP0 segment whose length of 16 counts its own two
  // bytes. Height is stored before width.
  return Cat({{0xFF, 0xD8, 0xFF, 0xE0}, Be16({16}), Bytes(14, 'J'),  // an APP0 segment first
              {0xFF, 0xC2}, Be16({11}), {8}, Be16({height, width}), {1, 1, 0x11, 0},
              {0xFF, 0xD9}});
}

TEST(DeclaredPixelSize, EveryFormatsHeaderSaysItsSize) {
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<PixelSize> size;
  } cases[] = {
      {"BMP", Cat({FileHeader(), InfoHeader(100000, 100000)}), PixelSize{100000, 100000}},
      {"BMP stored top row first", Cat({FileHeader(), InfoHeader(3, -2147483647 - 1)}),
       PixelSize{3, 2147483648}},
      {"BMP of an impossible width", Cat({FileHeader(), InfoHeader(-4, 4)}), std::nullopt},
      {"OS/2 BMP", Cat({FileHeader(), CoreHeader(65535, 65535)}), PixelSize{65535, 65535}},
      {"DIB without its file header", InfoHeader(2147483647, 1), PixelSize{2147483647, 1}},
      {"GIF: the screen", Gif(65535, 65535, 0, 0, 1, 1), PixelSize{65535, 65535}},
      {"GIF: a picture beyond the screen", Gif(1, 1, 10, 20, 30000, 30000),
       PixelSize{30010, 30020}},
      {"PNG", Png(0xFFFFFFFF, 7), PixelSize{0xFFFFFFFF, 7}},
      {"JPEG, progressive, after other segments", Jpeg(60000, 50000), PixelSize{60000, 50000}},
      {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
      {"JPEG cut short", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, std::nullopt},
      {"words", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PixelSize> got = DeclaredPixelSize(c.bytes);
    ASSERT_EQ(got.has_value(), c.size.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.size->width);
    EXPECT_EQ(got->height, c.size->height);
  }
}

TEST(DeclaredPixelSize, TheLimitIsOneHundredMegapixelsWhateverTheShape) {
  // 10000 × 10000 is exactly 100,000,000, which is not over the limit. One more row goes over.
  EXPECT_FALSE(OverPixelLimit({10000, 10000}));
  EXPECT_TRUE(OverPixelLimit({10000, 10001}));
  EXPECT_TRUE(OverPixelLimit({100000001, 1}));
  // Zero width means no pixels, however tall the picture.
  EXPECT_FALSE(OverPixelLimit({0, 4000000000}));
  // In 32 bits this product wraps to 1, so it has to be computed wider.
  EXPECT_TRUE(OverPixelLimit({0xFFFFFFFF, 0xFFFFFFFF}));  // no overflow into a small product
}

// The standard error's file, to see that it is the same one again afterwards.
ino_t StderrInode() {
  struct stat s {};
  fstat(STDERR_FILENO, &s);
  return s.st_ino;
}

TEST(StderrCapture, CatchesWhatIsPrintedAndPutsTheStreamBack) {
  const ino_t before = StderrInode();
  std::string caught;
  {
    StderrCapture outer;
    std::fputs("through stdio\n", stderr);
    {
      // While the inner capture is active it takes the writes, and the outer capture gets only the
      // text printed before and after it.
      StderrCapture inner;  // a capture within a capture takes its own part
      const char text[] = "straight to the file\n";
      // write goes straight to descriptor 2 and skips stdio, while fputs to stderr reaches it
      // because stderr is unbuffered.
      EXPECT_EQ(write(STDERR_FILENO, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
      EXPECT_EQ(inner.Text(), "straight to the file\n");
    }
    std::fputs("after\n", stderr);
    caught = outer.Text();
  }
  EXPECT_EQ(caught, "through stdio\nafter\n");
  // Once both captures have ended, descriptor 2 refers to the original file again.
  EXPECT_EQ(StderrInode(), before);
}

}  // namespace
