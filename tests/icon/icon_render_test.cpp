// Rendering: decoding stored images, drawing them, icon handles and pictures.
#include "tests/icon/icon_test_util.h"

using namespace icontest;

namespace {

constexpr Colour kWhite = RGB(255, 255, 255);

// 32 x 32 at 16 colours: left half colour 1 (red), right half colour 2 (blue), a transparent
// 4 x 4 square at (0, 0) and one marker pixel at (31, 31) in colour 3 (green).
cFileIcon MakeTestIcon() {
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  Bytes table(64, 0);
  table[6] = 255;   // 1: red
  table[8] = 255;   // 2: blue
  table[13] = 255;  // 3: green
  icon.SetPalette(1, table);
  Surface source(32, 32, RGB(255, 0, 0));
  source.FillRect(16, 0, 16, 32, RGB(0, 0, 255));
  source.FillRect(0, 0, 4, 4, RGB(150, 150, 150));
  source.SetPixel(31, 31, RGB(0, 255, 0));
  icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));
  return icon;
}

Colour Expected(int x, int y) {
  if (x < 4 && y < 4) return 0;
  if (x == 31 && y == 31) return RGB(0, 255, 0);
  return x < 16 ? RGB(255, 0, 0) : RGB(0, 0, 255);
}

TEST(IconDraw, DefaultsCopyTheColourBitsAtTheirOwnSize) {
  const cFileIcon icon = MakeTestIcon();
  const Bytes before = icon.IconFileBytes();
  Surface target(40, 40, RGB(7, 7, 7));
  icon.DrawIconImage(target, 1);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const Colour want = (x < 32 && y < 32) ? Expected(x, y) : RGB(7, 7, 7);
      ASSERT_EQ(target.Point(x, y), static_cast<std::int32_t>(want)) << x << "," << y;
    }
  }
  // The mask: transparent white, opaque black.
  icon.DrawIconImage(target, 1, 1);
  EXPECT_EQ(target.Point(0, 0), static_cast<std::int32_t>(kWhite));
  EXPECT_EQ(target.Point(3, 3), static_cast<std::int32_t>(kWhite));
  EXPECT_EQ(target.Point(4, 3), 0);
  EXPECT_EQ(target.Point(31, 31), 0);
  EXPECT_EQ(target.Point(32, 32), static_cast<std::int32_t>(RGB(7, 7, 7)));
  // Drawing reads the object and never changes it.
  EXPECT_EQ(icon.IconFileBytes(), before);
}

TEST(IconDraw, StretchesWhenASizeIsGiven) {
  const cFileIcon icon = MakeTestIcon();
  struct Case {
    int w, h;            // arguments
    int drawnW, drawnH;  // resulting area
  };
  for (const Case c : {Case{64, 0, 64, 32}, Case{0, 64, 32, 64}, Case{16, 16, 16, 16}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Surface target(100, 100, RGB(7, 7, 7));
    icon.DrawIconImage(target, 1, 0, 10, 20, c.w, c.h);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const bool inside = x >= 10 && x < 10 + c.drawnW && y >= 20 && y < 20 + c.drawnH;
        Colour want = RGB(7, 7, 7);
        if (inside) {
          // Nearest source pixel under each destination pixel's centre.
          const int sx = ((x - 10) * 2 + 1) * 32 / (2 * c.drawnW);
          const int sy = ((y - 20) * 2 + 1) * 32 / (2 * c.drawnH);
          want = Expected(sx, sy);
        }
        ASSERT_EQ(target.Point(x, y), static_cast<std::int32_t>(want)) << x << "," << y;
      }
    }
  }
}

// Mask with SRCAND, then colour with SRCINVERT: the usual way to draw an icon transparently.
TEST(IconDraw, RasterOperationsComposeATransparentDrawing) {
  const cFileIcon icon = MakeTestIcon();
  Surface target(32, 32, RGB(0, 200, 200));
  icon.DrawIconImage(target, 1, 1, 0, 0, 0, 0, RasterOp::kSrcAnd);
  icon.DrawIconImage(target, 1, 0, 0, 0, 0, 0, RasterOp::kSrcInvert);
  EXPECT_EQ(target.Point(1, 1), static_cast<std::int32_t>(RGB(0, 200, 200)));
  EXPECT_EQ(target.Point(10, 10), static_cast<std::int32_t>(RGB(255, 0, 0)));
  EXPECT_EQ(target.Point(20, 10), static_cast<std::int32_t>(RGB(0, 0, 255)));
}

TEST(IconHandles, IconAndPictureHoldBothBitmaps) {
  const cFileIcon icon = MakeTestIcon();
  const Surface hdc(1, 1);
  IconPtr handle = icon.IconHandle(hdc, 1);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->colour, icon.ImageBitmap(1, 0));
  EXPECT_EQ(handle->mask, icon.ImageBitmap(1, 1));
  EXPECT_EQ(handle->hotX, 0);
  EXPECT_EQ(handle->hotY, 0);
  const Picture picture = icon.IconPicture(hdc, 1);
  ASSERT_EQ(picture.Type(), Picture::Kind::Icon);
  EXPECT_EQ(picture.PixelWidth(), 32);
  EXPECT_EQ(picture.Width(), PixelsToHiMetric(32));
  EXPECT_EQ(picture.IconImage()->mask.Point(0, 0), static_cast<std::int32_t>(kWhite));
}

// Blocks whose header claims more than the block holds render nothing and read nothing beyond.
TEST(IconDecode, ShortOrFaultyBlocksRenderNothing) {
  auto icoWith = [](const Bytes& block, std::uint8_t w = 16, std::uint8_t h = 16) {
    Bytes file =
        IcoHeader(0, 1, 1, {{w, h, 0, 0, 1, 8, static_cast<std::int32_t>(block.size()), 22}});
    file.insert(file.end(), block.begin(), block.end());
    return file;
  };
  auto withTail = [](Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, 0x33);
    return b;
  };
  struct Case {
    const char* name;
    Bytes block;
    bool colour, mask;  // which of the two decode
  };
  const std::size_t full8 = 1024 + 16 * 16;  // table and 8-bit colour bits of 16 x 16
  const Case cases[] = {
      {"complete", withTail(BitmapHeader(16, 32, 8), full8 + 64), true, true},
      {"mask missing", withTail(BitmapHeader(16, 32, 8), full8 + 63), true, false},
      {"bits short", withTail(BitmapHeader(16, 32, 8), full8 - 1), false, false},
      {"header only", BitmapHeader(16, 32, 8), false, false},
      {"half a header", Bytes(20, 0x28), false, false},
      {"empty", Bytes{}, false, false},
      {"huge colours used", withTail(BitmapHeader(16, 32, 8, 0, 0xFFFFFFFF), 2000), false, false},
      {"huge width", withTail(BitmapHeader(0x7FFFFFFF, 32, 24), 2000), false, false},
      {"huge height", withTail(BitmapHeader(16, 0x7FFFFFFF, 24), 2000), false, false},
      {"negative height", withTail(BitmapHeader(16, -32, 24), 2000), false, false},
      {"header size past block", withTail(BitmapHeader(16, 32, 24, 0, 0, 100000), 2000), false,
       false},
      {"header size too small", withTail(BitmapHeader(16, 32, 24, 0, 0, 12), 2000), false, false},
      {"unknown bit count", withTail(BitmapHeader(16, 32, 7), 5000), false, false},
      {"run-length", withTail(BitmapHeader(16, 32, 8, 1), 5000), false, false},
      {"bad PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cFileIcon icon;
    icon.LoadIconFromMemory(icoWith(c.block));
    Surface target(20, 20, RGB(7, 7, 7));
    const Surface untouched = target;
    icon.DrawIconImage(target, 1, 0);
    EXPECT_EQ(target == untouched, !c.colour);
    target = untouched;
    icon.DrawIconImage(target, 1, 1);
    EXPECT_EQ(target == untouched, !c.mask);
    EXPECT_EQ(static_cast<bool>(icon.IconHandle(target, 1)), c.colour && c.mask);
    EXPECT_EQ(icon.IconPicture(target, 1).IsNothing(), !(c.colour && c.mask));
  }
}

// Formats that real files use and this class does not write.
TEST(IconDecode, ThirtyTwoBitBitFieldsAndLongHeaders) {
  // 2 x 2 at 32 bits, BGRA: colour is the RGB and the mask bits the mask; alpha is the opacity.
  Bytes bgra = BitmapHeader(2, 4, 32);
  // Bottom row first: (0,1) (1,1), then (0,0) (1,0).
  bgra.insert(bgra.end(), {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128, 10, 11, 12, 0});
  bgra.insert(bgra.end(),
              {0x40, 0, 0, 0, 0x80, 0, 0, 0});  // mask: bottom row right clear, top left clear

  // 2 x 2 at 16 bits with bit fields after a 40-byte header: 5-6-5.
  Bytes fields = BitmapHeader(2, 4, 16, 3);
  for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(fields, m);
  fields.insert(fields.end(), {0x00, 0xF8, 0xE0, 0x07});  // bottom: red, green
  fields.insert(fields.end(), {0x1F, 0x00, 0xFF, 0xFF});  // top: blue, white
  fields.insert(fields.end(), 8, 0);

  // 2 x 1 at 4 bits with a 124-byte header and two colours used.
  Bytes longHeader = BitmapHeader(2, 2, 4, 0, 2, 124);
  longHeader.resize(124, 0);
  longHeader.insert(longHeader.end(), {0, 0, 200, 0, 100, 0, 0, 0});  // red 200; blue 100
  longHeader.insert(longHeader.end(), {0x10, 0, 0, 0, 0, 0, 0, 0});   // pixels 1, 0; mask

  struct Case {
    const char* name;
    Bytes block;
    std::uint8_t w, h;
    std::vector<Colour> colour;  // top row first
    std::vector<Colour> mask;
    std::vector<std::uint8_t> opacity;  // ImageOpacity: a 32-bit image's own alpha
  };
  // The same 32-bit image without its mask: transparency comes from alpha 0.
  Bytes noMask(bgra.begin(), bgra.end() - 8);
  // Alpha bytes left at 0 throughout are unused: the mask alone holds the transparency.
  Bytes unusedAlpha = bgra;
  for (std::size_t at = 40 + 3; at < 40 + 16; at += 4) unusedAlpha[at] = 0;

  const Colour W = kWhite;
  const Case cases[] = {
      {"32-bit without mask",
       noMask,
       2,
       2,
       {RGB(9, 8, 7), RGB(12, 11, 10), RGB(3, 2, 1), RGB(6, 5, 4)},
       {0, W, W, 0},
       {128, 0, 0, 255}},
      {"32-bit",
       bgra,
       2,
       2,
       {RGB(9, 8, 7), RGB(12, 11, 10), RGB(3, 2, 1), RGB(6, 5, 4)},
       {W, 0, 0, W},
       {128, 0, 0, 255}},
      {"32-bit, alpha unused",
       unusedAlpha,
       2,
       2,
       {RGB(9, 8, 7), RGB(12, 11, 10), RGB(3, 2, 1), RGB(6, 5, 4)},
       {W, 0, 0, W},
       {}},
      {"bit fields",
       fields,
       2,
       2,
       {RGB(0, 0, 255), W, RGB(255, 0, 0), RGB(0, 255, 0)},
       {0, 0, 0, 0},
       {}},
      {"124-byte header", longHeader, 2, 1, {RGB(0, 0, 100), RGB(200, 0, 0)}, {0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = IcoHeader(
        0, 1, 1, {{c.w, c.h, 0, 0, 1, 32, static_cast<std::int32_t>(c.block.size()), 22}});
    file.insert(file.end(), c.block.begin(), c.block.end());
    cFileIcon icon;
    icon.LoadIconFromMemory(file);
    const Surface colour = icon.ImageBitmap(1, 0);
    const Surface mask = icon.ImageBitmap(1, 1);
    ASSERT_EQ(colour.Width(), c.w);
    ASSERT_EQ(colour.Height(), c.h);
    EXPECT_EQ(std::vector<Colour>(colour.Pixels().begin(), colour.Pixels().end()), c.colour);
    EXPECT_EQ(std::vector<Colour>(mask.Pixels().begin(), mask.Pixels().end()), c.mask);
    EXPECT_EQ(icon.ImageOpacity(1), c.opacity);
  }
}

TEST(IconDecode, DirectorySizeZeroTakesTheBitmapsOwn) {
  cFileIcon built;
  built.AddImage(20, 10, 24);
  Surface source(20, 10, RGB(1, 2, 3));
  source.SetPixel(19, 9, RGB(40, 50, 60));
  built.SetIconFromBitmap(source, 1, 0, 0, false, RGB(0, 0, 0));
  Bytes file = built.IconFileBytes();
  file[6] = 0;  // width byte
  file[7] = 0;  // height byte
  cFileIcon icon;
  icon.LoadIconFromMemory(file);
  EXPECT_EQ(icon.ImageWidth(1), 0);
  EXPECT_EQ(icon.ImageBitmap(1, 0), source);
  EXPECT_EQ(icon.ImageBitmap(1, 1), Surface(20, 10, RGB(0, 0, 0)));
}

// PNG blocks are kept as stored and decoded for drawing.
TEST(IconDecode, PngBlocks) {
  // 3 x 2 RGBA: red, green (alpha 0), blue (alpha 128) / (10,20,30), (40,50,60) alpha 0,
  // (70,80,90) alpha 1.
  const Bytes rgba = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
                      0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                      0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x00, 0x00, 0x00, 0x20, 0x49, 0x44,
                      0x41, 0x54, 0x78, 0x9C, 0x05, 0xC1, 0xB1, 0x01, 0x00, 0x20, 0x00, 0x83, 0x30,
                      0xBA, 0x3A, 0x3B, 0x73, 0xAB, 0x9F, 0x63, 0x42, 0x10, 0x01, 0xF4, 0x76, 0xAE,
                      0xA9, 0x53, 0xF7, 0x01, 0x67, 0xD6, 0x06, 0x6F, 0xD2, 0xFE, 0x17, 0x8F, 0x00,
                      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // 2 x 2, 1-bit palette (black, (200,100,50)) with black transparent: 1 0 / 0 1.
  const Bytes palette = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x48,
      0x78, 0x9F, 0x67, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4C, 0x54, 0x45, 0x00, 0x00, 0x00, 0xC8,
      0x64, 0x32, 0xF3, 0x9D, 0x81, 0x14, 0x00, 0x00, 0x00, 0x01, 0x74, 0x52, 0x4E, 0x53, 0x00,
      0x40, 0xE6, 0xD8, 0x66, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63,
      0x68, 0x60, 0x70, 0x00, 0x00, 0x01, 0xC4, 0x00, 0xC1, 0x98, 0x66, 0x35, 0x16, 0x00, 0x00,
      0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const Colour W = kWhite;
  const Colour C = RGB(200, 100, 50);
  struct Case {
    const char* name;
    const Bytes& png;
    std::vector<Colour> colour, mask;
    std::int32_t colourCount;
    std::vector<std::uint8_t> opacity;
  };
  const Case cases[] = {
      {"rgba",
       rgba,
       {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(10, 20, 30), RGB(40, 50, 60),
        RGB(70, 80, 90)},
       {0, W, 0, 0, W, 0},
       -1,
       {255, 0, 128, 255, 0, 1}},
      {"palette", palette, {C, 0, 0, C}, {0, W, W, 0}, 2, {255, 0, 0, 255}},
  };
  ScratchFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file =
        IcoHeader(0, 1, 1, {{0, 0, 0, 0, 1, 32, static_cast<std::int32_t>(c.png.size()), 22}});
    file.insert(file.end(), c.png.begin(), c.png.end());
    cFileIcon icon;
    icon.LoadIconFromMemory(file);
    EXPECT_TRUE(icon.IsPngImage(1));
    const Surface colour = icon.ImageBitmap(1, 0);
    EXPECT_EQ(std::vector<Colour>(colour.Pixels().begin(), colour.Pixels().end()), c.colour);
    const Surface mask = icon.ImageBitmap(1, 1);
    EXPECT_EQ(std::vector<Colour>(mask.Pixels().begin(), mask.Pixels().end()), c.mask);
    EXPECT_EQ(icon.ImageOpacity(1), c.opacity);
    if (c.colourCount > 0) {
      EXPECT_EQ(icon.ImageColourCount(1), c.colourCount);
    } else {
      EXPECT_THROW(icon.ImageColourCount(1), ClassError) << "32 bits a pixel overflow";
    }
    // Kept exactly as stored.
    EXPECT_EQ(icon.IconFileBytes(), file);
    // A truncated copy renders nothing.
    Bytes cut(file.begin(), file.end() - 20);
    cut[14] = static_cast<std::uint8_t>(c.png.size() - 20);
    cFileIcon truncated;
    truncated.LoadIconFromMemory(cut);
    EXPECT_TRUE(truncated.ImageBitmap(1, 0).Empty());
  }
}

// Image data past the last row is skipped when there is a little of it, as other readers do; a
// stream that goes on to inflate to far more than the rows (compressed zeros: a megabyte of them
// would keep the decoder busy for a second) is refused.
TEST(IconDecode, PngDataFarBeyondItsRowsIsRefused) {
  const struct {
    std::size_t extra;
    bool decodes;
  } cases[] = {
      {0, true},
      {100, true},
      {std::size_t{16} << 20, true},  // too short to cost more than a moment: not measured
      {std::size_t{256} << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const Bytes png = PngWithTrailingData(64, c.extra);
    Bytes file =
        IcoHeader(0, 1, 1, {{64, 64, 0, 0, 1, 32, static_cast<std::int32_t>(png.size()), 22}});
    file.insert(file.end(), png.begin(), png.end());
    cFileIcon icon;
    icon.LoadIconFromMemory(file);
    ASSERT_TRUE(icon.IsPngImage(1));
    const Surface colour = icon.ImageBitmap(1, 0);
    EXPECT_EQ(!colour.Empty(), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(colour.Point(8, 4), static_cast<std::int32_t>(RGB(32, 90, 16)));
    }
  }
}

// Every image of the real icons decodes to its directory's size (256 for the 0 bytes).
TEST(IconFixtures, EveryImageDecodes) {
  for (const auto& path : FixtureIcons()) {
    SCOPED_TRACE(path.filename().string());
    cFileIcon icon;
    ASSERT_TRUE(icon.LoadIcon(path.string()));
    for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
      SCOPED_TRACE(n);
      const int w = icon.ImageWidth(n) == 0 ? 256 : icon.ImageWidth(n);
      const int h = icon.ImageHeight(n) == 0 ? 256 : icon.ImageHeight(n);
      const Surface colour = icon.ImageBitmap(n, 0);
      const Surface mask = icon.ImageBitmap(n, 1);
      EXPECT_EQ(colour.Width(), w);
      EXPECT_EQ(colour.Height(), h);
      EXPECT_EQ(mask.Width(), w);
      EXPECT_EQ(mask.Height(), h);
      EXPECT_EQ(icon.IsPngImage(n), w == 256);
      // Not one flat colour: the decode found real content.
      const auto px = colour.Pixels();
      EXPECT_FALSE(std::all_of(px.begin(), px.end(), [&](Colour c) { return c == px[0]; }));
    }
  }
}

}  // namespace
