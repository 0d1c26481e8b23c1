// The image store: adding, removing, colour tables, cloning, and filling an image from a surface.
#include <array>

#include "icon/icon_blocks.h"
#include "tests/icon/icon_test_util.h"

using namespace icontest;

namespace {

// The number a ClassError carries, together with the description "Icon already exists.", when an
// image with the same width, height and colour count as one already held is added again.
constexpr std::int32_t kAlreadyExists = static_cast<std::int32_t>(0x80040419);

// Runs call and requires it to throw a ClassError with the given number, the description
// PlatformError gives for that number, and a source ending in ".cFileIcon". If call returns
// normally, the test fails but goes on; an exception of any other type is not caught here.
void ExpectPlatformError(const std::function<void()>& call, std::int32_t number) {
  try {
    call();
    ADD_FAILURE() << "no error raised; expected " << number;
  } catch (const ClassError& e) {
    EXPECT_EQ(e.Number(), number);
    EXPECT_EQ(e.Description(), PlatformError::Description(number));
    EXPECT_TRUE(e.Source().ends_with(".cFileIcon")) << e.Source();
  }
}

// Copies image n's data into a Bytes so it can be compared with ==, or kept and compared after the
// icon changes.
Bytes Block(const cFileIcon& icon, std::int32_t n) {
  auto data = icon.ImageData(n);
  return Bytes(data.begin(), data.end());
}

// Each expected size is the 40-byte header, plus the colour table, plus the colour rows, plus the
// mask rows, with every row padded to four bytes. For 32 x 32 at 16 colours: 40 + 16*4 + 32*16 +
// 32*4 = 744. For 16 x 16 at 2 colours: 40 + 8 + 16*4 + 16*4 = 176.
TEST(IconAddImage, BlockSizesForEverySizeAndDepth) {
  const int sizes[] = {16, 32, 48};
  const int colours[] = {2, 16, 256, 24};
  // Rows follow sizes 16, 32, 48; columns follow colours 2, 16, 256, 24.
  const int expected[3][4] = {
      {176, 296, 1384, 872}, {304, 744, 2216, 3240}, {816, 1640, 3752, 7336}};
  for (int s = 0; s < 3; ++s) {
    for (int c = 0; c < 4; ++c) {
      cFileIcon icon;
      icon.AddImage(sizes[s], sizes[s], colours[c]);
      EXPECT_EQ(icon.ImageSize(1), expected[s][c]) << sizes[s] << " at " << colours[c];
      EXPECT_EQ(Block(icon, 1).size(), static_cast<std::size_t>(expected[s][c]));
    }
  }
}

TEST(IconAddImage, FirstImageEntryAndBlock) {
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  EXPECT_EQ(icon.ImageCount(), 1);
  EXPECT_EQ(icon.Header().idType, 1);
  const IconDirEntry& e = icon.DirEntry(1);
  // A single image starts right after the 6-byte file header and its one 16-byte directory entry:
  // 6 + 16 = 22.
  EXPECT_EQ(e.dwImageOffset, 22);
  EXPECT_EQ(e.dwBytesInRes, 744);
  EXPECT_EQ(e.bColorCount, 16);
  EXPECT_EQ(e.wBitCount, 4);
  EXPECT_EQ(e.wPlanes, 1);
  EXPECT_EQ(icon.ImageWidth(1), 32);
  EXPECT_EQ(icon.ImageHeight(1), 32);
  EXPECT_EQ(icon.ImageColourCount(1), 16);
  const Bytes block = Block(icon, 1);
  // The header records twice the image height because the colour rows and the mask rows are
  // stacked in one bitmap; 4 bits a pixel gives 16 colours.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 40), BitmapHeader(32, 64, 4));
  // A new image is all zeros after the header: a black table, colour index 0 everywhere, and a
  // mask that is fully opaque.
  EXPECT_TRUE(std::all_of(block.begin() + 40, block.end(), [](std::uint8_t b) { return b == 0; }));

  // 24-bit: no colour table; bits at 40, mask at 40 + 768.
  cFileIcon deep;
  deep.AddImage(16, 16, 24);
  EXPECT_EQ(deep.ImageSize(1), 872);
  EXPECT_EQ(deep.DirEntry(1).bColorCount, 0);
  // A 24-bit image reports 2^24 colours, even though its directory byte holds 0.
  EXPECT_EQ(deep.ImageColourCount(1), 16777216);
  EXPECT_EQ(BitsOffset(BitmapInfoHeader{40, 16, 32, 1, 24}), 40);
  // The sum reaches 872 only if RowBytes(16), the 16 mask bits of a row, is padded to 4 bytes: 40
  // + 768 + 64.
  EXPECT_EQ(40 + 768 + 16 * RowBytes(16), 872);
}

TEST(IconAddImage, OffsetsMoveAndDuplicatesAreRefused) {
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  icon.AddImage(16, 16, 256);
  // With two entries, the directory ends at 6 + 2*16 = 38, and the second block follows the first
  // 744 bytes at 782.
  EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 38);
  EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 782);
  EXPECT_EQ(icon.ImageSize(2), 1384);

  const Bytes before = icon.IconFileBytes();
  // The refused duplicate must leave every byte of the icon as it was; the same size with another
  // colour count is accepted just below.
  ExpectClassError([&] { icon.AddImage(32, 32, 16); }, kAlreadyExists, "Icon already exists.");
  EXPECT_EQ(icon.IconFileBytes(), before);
  icon.AddImage(32, 32, 256);
  EXPECT_EQ(icon.ImageCount(), 3);
  // With three entries, the directory ends at 54, and the third block follows 744 + 1384 bytes of
  // the first two.
  EXPECT_EQ(icon.DirEntry(3).dwImageOffset, 54 + 744 + 1384);

  // A 24-bit image counts 16777216 colours, so asking for 24 again is no duplicate.
  icon.AddImage(16, 16, 24);
  icon.AddImage(16, 16, 24);
  EXPECT_EQ(icon.ImageCount(), 5);
}

// The header's count is signed, so 32,767 images is as many as an icon takes: one more is refused
// by both ways of adding an image, and the full icon still writes a count it reads back.
TEST(IconAddImage, AFullIconRefusesAnotherImageAndStillWritesItsCount) {
  constexpr std::uint16_t kFull = 32'767;
  // Each entry says it holds no bytes and points just past the directory, so loading needs no
  // image data at all.
  const std::vector<RawEntry> entries(kFull, RawEntry{16, 16, 0, 0, 1, 4, 0, 6 + 16 * kFull});
  cFileIcon icon;
  icon.LoadIconFromMemory(IcoHeader(0, 1, kFull, entries));
  ASSERT_EQ(icon.ImageCount(), kFull);
  // Adding through either AddImage or AddImageBlock must fail with kOverflow and leave the count
  // at 32,767.
  ExpectPlatformError([&] { icon.AddImage(32, 32, 256); }, PlatformError::kOverflow);
  ExpectPlatformError([&] { icon.AddImageBlock(48, 48, 32, Bytes(40, 0)); },
                      PlatformError::kOverflow);
  ASSERT_EQ(icon.ImageCount(), kFull);
  // Saving and reloading proves the full count is written so that it reads back, rather than
  // wrapping to a negative value.
  const std::vector<std::uint8_t> saved = icon.IconFileBytes();
  cFileIcon again;
  again.LoadIconFromMemory(saved);
  EXPECT_EQ(again.ImageCount(), kFull);
}

TEST(IconAddImage, SizesOutsideAByteOverflowAndChangeOnlyTheType) {
  // The width and height are stored in single bytes, so 256 and -1 are refused, whichever of the
  // two holds them.
  for (auto [w, h] : {std::pair{256, 16}, std::pair{16, 256}, std::pair{-1, 16}}) {
    cFileIcon icon;
    ExpectPlatformError([&] { icon.AddImage(w, h, 16); }, PlatformError::kOverflow);
    EXPECT_EQ(icon.ImageCount(), 0);
    // The header type is still 1 after a refusal.
    EXPECT_EQ(icon.Header().idType, 1);
  }
  cFileIcon icon;
  // The smallest case, 2 colours, still takes part in the duplicate check.
  icon.AddImage(16, 16, 2);
  ExpectClassError([&] { icon.AddImage(16, 16, 2); }, kAlreadyExists, "Icon already exists.");
}

// Loaded icons hold 32-bit and PNG images; adding to them must still work.
TEST(IconAddImage, AddsToARealIconWithThirtyTwoBitImages) {
  cFileIcon icon;
  ASSERT_TRUE(icon.LoadIcon(FixtureIcons().front().string()));
  // The fixture's second image has 32 bits a pixel; 2^32 colours cannot be returned in an int32,
  // so ImageColourCount overflows.
  ExpectPlatformError([&] { icon.ImageColourCount(2); }, PlatformError::kOverflow);
  icon.AddImage(24, 24, 256);
  // The fixture holds 10 images, so the added 24 x 24 image is the eleventh. A 48 x 48 256-colour
  // image is already among them.
  EXPECT_EQ(icon.ImageCount(), 11);
  ExpectClassError([&] { icon.AddImage(48, 48, 256); }, kAlreadyExists, "Icon already exists.");
}

TEST(IconRemoveImage, LaterImagesMoveDown) {
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  icon.AddImage(16, 16, 256);
  icon.AddImage(16, 16, 16);
  EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 54);
  EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 798);
  // With three entries, the blocks start at 54. The 16 x 16 256-colour block is 1384 bytes, so the
  // third block starts at 798 + 1384 = 2182.
  EXPECT_EQ(icon.DirEntry(3).dwImageOffset, 2182);
  const Bytes third = Block(icon, 3);

  // Image numbers run from 1 to ImageCount, so with three images, 0 and 4 are both refused and
  // nothing is removed.
  ExpectPlatformError([&] { icon.RemoveImage(4); }, PlatformError::kSubscriptOutOfRange);
  ExpectPlatformError([&] { icon.RemoveImage(0); }, PlatformError::kSubscriptOutOfRange);
  EXPECT_EQ(icon.ImageCount(), 3);

  icon.RemoveImage(2);
  ASSERT_EQ(icon.ImageCount(), 2);
  // Removing an entry shrinks the directory by 16 bytes, so every offset drops by 16 as well as by
  // the removed block's 1384.
  EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 38);
  EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 782);
  EXPECT_EQ(icon.ImageSize(1), 744);
  // The former third image, 16 x 16 at 16 colours, is 40 + 64 + 64 + 64 = 296 bytes, and its bytes
  // move down unchanged.
  EXPECT_EQ(icon.ImageSize(2), 296);
  EXPECT_EQ(Block(icon, 2), third);

  // One image left: any number empties the icon.
  icon.RemoveImage(1);
  // With one image left, even 99 removes it, as the existing comment says.
  icon.RemoveImage(99);
  EXPECT_EQ(icon.ImageCount(), 0);
  icon.RemoveImage(-5);
  // Removing from an empty icon raises no error, and only the 6-byte header remains.
  EXPECT_EQ(icon.IconFileBytes().size(), 6u);
}

TEST(IconIndex, EveryMemberRefusesNumbersOutsideTheImages) {
  cFileIcon icon;
  icon.AddImage(16, 16, 16);
  icon.AddImage(32, 32, 16);
  Surface surface(32, 32);
  std::array<std::uint8_t, 1024> buffer{};
  // Every member that takes an image number is listed here, so that each one is checked against
  // the same bad numbers.
  const std::vector<std::pair<const char*, std::function<void(std::int32_t)>>> members = {
      {"ImageWidth", [&](std::int32_t n) { icon.ImageWidth(n); }},
      {"ImageHeight", [&](std::int32_t n) { icon.ImageHeight(n); }},
      {"ImageSize", [&](std::int32_t n) { icon.ImageSize(n); }},
      {"ImageColourCount", [&](std::int32_t n) { icon.ImageColourCount(n); }},
      {"GetPalette", [&](std::int32_t n) { icon.GetPalette(n, buffer); }},
      {"SetPalette", [&](std::int32_t n) { icon.SetPalette(n, buffer); }},
      {"DrawIconImage", [&](std::int32_t n) { icon.DrawIconImage(surface, n); }},
      {"IconHandle", [&](std::int32_t n) { (void)icon.IconHandle(surface, n); }},
      {"IconPicture", [&](std::int32_t n) { (void)icon.IconPicture(surface, n); }},
      {"SetIconFromBitmap", [&](std::int32_t n) { icon.SetIconFromBitmap(surface, n); }},
      {"RemoveImage", [&](std::int32_t n) { icon.RemoveImage(n); }},
      {"DirEntry", [&](std::int32_t n) { (void)icon.DirEntry(n); }},
      {"ImageData", [&](std::int32_t n) { (void)icon.ImageData(n); }},
  };
  const Bytes before = icon.IconFileBytes();
  for (const auto& [name, call] : members) {
    // With two images, 0 and 3 lie just outside the range, and the extremes check that no
    // arithmetic on the number wraps into range.
    for (std::int32_t n : {0, 3, -1, INT32_MAX, INT32_MIN}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(n));
      ExpectPlatformError([&] { call(n); }, PlatformError::kSubscriptOutOfRange);
    }
  }
  // The failed calls, SetPalette and RemoveImage among them, must not have changed a byte.
  EXPECT_EQ(icon.IconFileBytes(), before);
}

TEST(IconPalette, CopiesExactlyTheTableOfTheDirectoryBitCount) {
  cFileIcon icon;
  icon.AddImage(16, 16, 2);
  Bytes out(16, 0x55);
  // A 2-colour table is 8 bytes, black then white in BGRA order; the other 8 bytes of out must
  // keep their 0x55.
  icon.GetPalette(1, out);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                        0x55}));

  icon.AddImage(16, 16, 16);
  Bytes table(64);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i + 1);
  icon.SetPalette(2, table);
  Bytes back(64);
  icon.GetPalette(2, back);
  EXPECT_EQ(back, table);
  const Bytes second = Block(icon, 2);
  // The table lies in the block right after the 40-byte header, in bytes 40 to 103.
  EXPECT_EQ(Bytes(second.begin() + 40, second.begin() + 104), table);

  // 24-bit: nothing to copy, in either direction.
  icon.AddImage(16, 16, 24);
  const Bytes block = Block(icon, 3);
  // A 24-bit image has no table, so SetPalette changes no byte and GetPalette writes nothing into
  // the buffer.
  icon.SetPalette(3, table);
  Bytes untouched(8, 0x77);
  icon.GetPalette(3, untouched);
  EXPECT_EQ(Block(icon, 3), block);
  EXPECT_EQ(untouched, Bytes(8, 0x77));
}

TEST(IconPalette, ShortBuffersAreRefusedBeforeCopying) {
  cFileIcon icon;
  icon.AddImage(16, 16, 256);
  const Bytes block = Block(icon, 1);
  // 256 colours need 1024 bytes, and 1020 is one entry short.
  Bytes shortBuffer(1020, 0x11);
  ExpectPlatformError([&] { icon.SetPalette(1, shortBuffer); },
                      PlatformError::kSubscriptOutOfRange);
  ExpectPlatformError([&] { icon.GetPalette(1, shortBuffer); },
                      PlatformError::kSubscriptOutOfRange);
  EXPECT_EQ(Block(icon, 1), block);
  // The check comes before any byte is copied, in either direction.
  EXPECT_EQ(shortBuffer, Bytes(1020, 0x11));

  // A loaded block shorter than the table its entry claims is refused the same way.
  Bytes file = IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 8, 60, 22}});
  // The block is 60 bytes, only 20 past its header, while 8 bits a pixel claims a 1024-byte table.
  file.resize(22 + 60, 0);
  cFileIcon loaded;
  loaded.LoadIconFromMemory(file);
  Bytes full(1024);
  ExpectPlatformError([&] { loaded.GetPalette(1, full); }, PlatformError::kSubscriptOutOfRange);
  ExpectPlatformError([&] { loaded.SetPalette(1, full); }, PlatformError::kSubscriptOutOfRange);
}

// --- SetIconFromBitmap
// -----------------------------------------------------------------------------

// Reads image n's colour indices (up to 8 bits) or mask bits, top row first.
std::vector<int> StoredPixels(const cFileIcon& icon, std::int32_t n, bool mask) {
  // Builds the header the block would have from the directory's values, so that BitsOffset finds
  // where the colour bits start.
  const Bytes block = Block(icon, n);
  const BitmapInfoHeader h{40, icon.ImageWidth(n), 2 * icon.ImageHeight(n), 1,
                           static_cast<std::uint16_t>(icon.DirEntry(n).wBitCount)};
  const int w = icon.ImageWidth(n), ht = icon.ImageHeight(n);
  const int bits = mask ? 1 : h.biBitCount;
  // Each row holds w * bits bits, padded by RowBytes; for a mask, bits is 1.
  const std::int64_t stride = RowBytes(std::int64_t{w} * bits);
  const std::int64_t start =
      BitsOffset(h) + (mask ? ht * RowBytes(std::int64_t{w} * h.biBitCount) : 0);
  std::vector<int> out;
  for (int row = 0; row < ht; ++row) {
    // Rows are stored bottom first, so output row 0 reads the last stored row.
    const std::int64_t rowStart = start + (ht - 1 - row) * stride;
    for (int col = 0; col < w; ++col) {
      const std::int64_t bit = std::int64_t{col} * bits;
      const int byte = block[static_cast<std::size_t>(rowStart + bit / 8)];
      // Pixels are packed from the high bit down. At 4 bits, column 1 has bit = 4 and shift 8 - 4
      // - 4 = 0, which gives the low nibble.
      out.push_back((byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
    }
  }
  return out;
}

TEST(IconFromBitmap, TwoColourImageFillsEveryRowOfBitsAndMask) {
  cFileIcon icon;
  icon.AddImage(16, 16, 2);
  Surface source(16, 16, RGB(255, 255, 255));
  source.FillRect(0, 0, 8, 16, RGB(0, 0, 0));
  source.SetPixel(15, 15, RGB(10, 20, 30));  // nearer black
  icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(1, 2, 3));
  const Bytes block = Block(icon, 1);
  // Colour bits: 16 rows of 4 bytes, each 0x00 0xFF then padding; the bottom row holds the dark
  // pixel at the right.
  for (int row = 0; row < 16; ++row) {
    // Colour bits start after the 40-byte header and the 8-byte table, and each 16-pixel row takes
    // 2 bytes padded to 4.
    const std::size_t at = 48 + 4 * static_cast<std::size_t>(row);
    EXPECT_EQ(block[at], 0x00);
    // The left 8 pixels are black, index 0, and the right 8 are white, index 1. Stored row 0 is
    // the bottom image row, whose last pixel, (15, 15), maps to black and clears the low bit,
    // giving 0xFE.
    EXPECT_EQ(block[at + 1], row == 0 ? 0xFE : 0xFF) << row;
    // Mask: all opaque.
    EXPECT_EQ(block[112 + 4 * static_cast<std::size_t>(row)], 0x00);
    EXPECT_EQ(block[113 + 4 * static_cast<std::size_t>(row)], 0x00);
  }
  // Header and colour table untouched.
  Bytes start = BitmapHeader(16, 32, 1);
  start.insert(start.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 48), start);
  EXPECT_EQ(block.size(), 176u);
}

TEST(IconFromBitmap, TopLeftColourBecomesTransparentAndBlack) {
  cFileIcon icon;
  icon.AddImage(16, 16, 24);
  Surface source(20, 20, RGB(0, 0, 255));
  source.FillRect(2, 2, 4, 4, RGB(255, 0, 0));  // red at the area's top-left (2, 2)
  source.SetPixel(10, 10, RGB(255, 0, 0));
  source.SetPixel(11, 10, RGB(254, 0, 0));  // one unit off: opaque
  source.SetPixel(12, 10, RGB(255, 1, 0));
  const Colour background = source.BackColour();
  // The area starts at (2, 2), so the colour found there, red, becomes the transparent one.
  icon.SetIconFromBitmap(source, 1, 2, 2);
  // The call must not leave the source's background colour changed.
  EXPECT_EQ(source.BackColour(), background);

  const Surface colour = icon.ImageBitmap(1, 0);
  const Surface mask = icon.ImageBitmap(1, 1);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Colour s = static_cast<Colour>(source.Point(x + 2, y + 2));
      const bool clear = s == RGB(255, 0, 0);
      EXPECT_EQ(mask.Point(x, y), static_cast<std::int32_t>(clear ? RGB(255, 255, 255) : 0))
          << x << "," << y;
      // A transparent pixel is stored as black colour with a white mask; other pixels keep their
      // exact 24-bit colour.
      EXPECT_EQ(colour.Point(x, y), static_cast<std::int32_t>(clear ? 0 : s)) << x << "," << y;
    }
  }
  // Icon pixel (8, 8) reads source (10, 10), which is exactly red and so transparent. Pixel (9, 8)
  // reads (11, 10), which is one unit off and so opaque.
  EXPECT_EQ(mask.Point(8, 8), 0xFFFFFF);
  EXPECT_EQ(mask.Point(9, 8), 0);
  EXPECT_EQ(colour.Point(10, 8), static_cast<std::int32_t>(RGB(255, 1, 0)));
}

TEST(IconFromBitmap, ReducesToTheNearestTableEntryLowestIndexOnATie) {
  cFileIcon icon;
  icon.AddImage(16, 16, 16);
  // Table: 0 black, 1 red, 2 green, 3 blue, 4 grey 128, 5 = red again, rest black.
  Bytes table(64, 0);
  auto set = [&](int i, int r, int g, int b) {
    table[static_cast<std::size_t>(4 * i)] = static_cast<std::uint8_t>(b);
    table[static_cast<std::size_t>(4 * i + 1)] = static_cast<std::uint8_t>(g);
    table[static_cast<std::size_t>(4 * i + 2)] = static_cast<std::uint8_t>(r);
  };
  set(1, 255, 0, 0);
  set(2, 0, 255, 0);
  set(3, 0, 0, 255);
  set(4, 128, 128, 128);
  set(5, 255, 0, 0);
  // The table is loaded before importing, so that the reduction searches these entries.
  icon.SetPalette(1, table);
  struct Case {
    Colour colour;
    int index;
  };
  const Case cases[] = {
      {RGB(250, 10, 10), 1},                         // near red: the first of the two reds
      {RGB(255, 0, 0), 1},                           // exact, tie with 5
      {RGB(0, 200, 0), 2},     {RGB(0, 0, 140), 3},  // 140 nearer blue (115^2) than black (140^2)
      {RGB(100, 100, 100), 4}, {RGB(60, 60, 60), 0},
      {RGB(64, 64, 64), 0},  // tie between black (3*64^2) and grey (3*64^2): lower index
      {RGB(65, 65, 65), 4},
  };
  Surface source(16, 16, RGB(1, 1, 1));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    source.SetPixel(static_cast<int>(i), 3, cases[i].colour);
  const Bytes before = Block(icon, 1);
  icon.SetIconFromBitmap(source, 1, 0, 0, false, RGB(9, 9, 9));
  const auto indices = StoredPixels(icon, 1, false);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(indices[3 * 16 + i], cases[i].index) << i;
  EXPECT_EQ(indices[0], 0) << "RGB(1,1,1) is nearest black";
  const Bytes after = Block(icon, 1);
  // The 40-byte header and the 64-byte table must come through the import unchanged.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 104, before.begin()))
      << "header and table kept";
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 40), BitmapHeader(16, 32, 4));
}

TEST(IconFromBitmap, MaskSurfaceBackgroundMeansOpaque) {
  cFileIcon icon;
  icon.AddImage(16, 16, 256);
  Surface source(16, 16, RGB(200, 0, 0));
  Surface mask(16, 16, RGB(255, 255, 255));
  mask.FillRect(0, 0, 16, 4, RGB(0, 0, 0));  // top four rows: transparent
  mask.SetPixel(5, 10, RGB(254, 255, 255));
  // Where a mask pixel equals the mask surface's background colour, the icon pixel is opaque; any
  // other mask pixel, even one unit off, makes it transparent.
  icon.SetIconFromBitmap(source, 1, 0, 0, false, -1, &mask);
  auto bits = StoredPixels(icon, 1, true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool clear = y < 4 || (x == 5 && y == 10);
      EXPECT_EQ(bits[static_cast<std::size_t>(y * 16 + x)], clear ? 1 : 0) << x << "," << y;
    }
  }
  // A changed background colour is what counts.
  mask.SetBackColour(RGB(0, 0, 0));
  icon.SetIconFromBitmap(source, 1, 0, 0, false, -1, &mask);
  bits = StoredPixels(icon, 1, true);
  EXPECT_EQ(bits[0], 0);
  // Once the background is black, the black top rows become opaque, and the white rows below,
  // including row 15, become transparent.
  EXPECT_EQ(bits[15 * 16], 1);
}

TEST(IconFromBitmap, AreaBeyondTheSourceIsTransparentBlack) {
  cFileIcon icon;
  icon.AddImage(16, 16, 24);
  Surface source(10, 10, RGB(0, 255, 0));
  icon.SetIconFromBitmap(source, 1, 4, 4, false, RGB(1, 1, 1));
  const Surface colour = icon.ImageBitmap(1, 0);
  const Surface mask = icon.ImageBitmap(1, 1);
  // Icon pixel (5, 5) reads source (9, 9), the last source pixel; (6, 6) would read (10, 10),
  // which lies outside a 10 x 10 source.
  EXPECT_EQ(colour.Point(5, 5), static_cast<std::int32_t>(RGB(0, 255, 0)));
  EXPECT_EQ(mask.Point(5, 5), 0);
  EXPECT_EQ(colour.Point(6, 6), 0);
  EXPECT_EQ(mask.Point(6, 6), 0xFFFFFF);
  // Far outside, and with the top-left pixel outside: everything transparent, nothing read.
  icon.SetIconFromBitmap(source, 1, INT32_MAX - 3, -INT32_MAX);
  EXPECT_EQ(icon.ImageBitmap(1, 1), Surface(16, 16, RGB(255, 255, 255)));
}

TEST(IconFromBitmap, ThirtyTwoBitImagesGetAlphaThatAgreesWithTheMask) {
  // Image 2 of the fixture is a 48 x 48 32-bit image with its own alpha.
  cFileIcon icon;
  ASSERT_TRUE(icon.LoadIcon(BRX_FIXTURES "/icons/multi_10_images_b.ico"));
  ASSERT_EQ(icon.DirEntry(2).wBitCount, 32);
  Surface source(48, 48, RGB(10, 20, 30));
  source.FillRect(0, 0, 48, 8, RGB(150, 150, 150));  // the top eight rows transparent
  icon.SetIconFromBitmap(source, 2, 0, 0, true, RGB(150, 150, 150));
  const Bytes block = Block(icon, 2);
  // A 32-bit row is 48 * 4 bytes, which is already a multiple of four, and its bits follow the
  // 40-byte header with no table.
  constexpr std::size_t kStride = 48 * 4;
  for (std::size_t storedRow = 0; storedRow < 48; ++storedRow) {
    // The top 8 image rows are the last 8 stored rows, 40 to 47.
    const bool clear = storedRow >= 40;  // stored bottom row first
    for (std::size_t col = 0; col < 48; ++col) {
      const std::size_t at = 40 + storedRow * kStride + col * 4;
      // Alpha is byte 3 of each BGRA pixel: 0 where the mask is transparent, 255 elsewhere. Byte 2
      // is red, which is 10 for the opaque source colour.
      ASSERT_EQ(block[at + 3], clear ? 0 : 0xFF) << storedRow << "," << col;
      if (!clear) {
        ASSERT_EQ(block[at + 2], 10) << storedRow << "," << col;
      }
    }
  }
}

TEST(IconFromBitmap, RoundTripsThroughEveryDepth) {
  // A picture made only of table colours comes back exactly at every depth.
  Surface source(32, 32, RGB(255, 255, 255));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if ((x / 4 + y / 4) % 2 == 0) source.SetPixel(x, y, RGB(0, 0, 0));
    }
  }
  source.FillRect(10, 10, 5, 5, RGB(150, 150, 150));
  for (int colours : {2, 16, 256, 24}) {
    cFileIcon icon;
    icon.AddImage(32, 32, colours);
    // A new image's table is all black, so white is put in entry 1 for 16 and 256 colours; the
    // 2-colour table already holds black and white.
    if (colours != 24 && colours != 2) {
      Bytes table(static_cast<std::size_t>(4 * colours), 0);
      table[4] = table[5] = table[6] = 0xFF;  // entry 1 white
      icon.SetPalette(1, table);
    }
    icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));
    const Surface colour = icon.ImageBitmap(1, 0);
    const Surface mask = icon.ImageBitmap(1, 1);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const bool clear = x >= 10 && x < 15 && y >= 10 && y < 15;
        // Only the grey square is transparent. Black and white match table entries exactly, so
        // they come back unchanged at every depth.
        ASSERT_EQ(mask.Point(x, y), clear ? 0xFFFFFF : 0) << colours << " " << x << "," << y;
        ASSERT_EQ(colour.Point(x, y), clear ? 0 : source.Point(x, y))
            << colours << " " << x << "," << y;
      }
    }
  }
}

// An image of 256 pixels a side, whose directory stores 0 for its width and height: the mask
// lies after all 256 colour rows, so it neither overwrites the colours nor is read from them,
// and the image comes back the same from a saved file.
TEST(IconFromBitmap, ImagesOf256PixelsKeepColoursAndMaskApart) {
  constexpr int kSide = 256;
  // The standard sixteen colours: navy is entry 4, which a mask written over the colour bits
  // made of every transparent pixel.
  const Colour sixteen[16] = {
      RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
      RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
      RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
  Bytes table;
  for (const Colour c : sixteen) table.insert(table.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0});
  Surface source(kSide, kSide, RGB(255, 0, 0));
  source.FillRect(0, 0, kSide, 16, RGB(150, 150, 150));     // the top rows transparent
  source.FillRect(100, 100, 20, 30, RGB(150, 150, 150));    // and a hole in the middle
  source.FillRect(0, kSide - 8, kSide, 8, RGB(0, 0, 255));  // the bottom rows blue
  const auto clear = [](int x, int y) {
    return y < 16 || (x >= 100 && x < 120 && y >= 100 && y < 130);
  };

  for (const int bits : {4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    cFileIcon icon;
    icon.AddImageBlock(kSide, kSide, bits, BlankBitmapBlock(kSide, kSide, bits));
    // The directory stores 0 for a side of 256.
    ASSERT_EQ(icon.ImageWidth(1), 0);
    ASSERT_EQ(icon.ImageHeight(1), 0);
    if (bits <= 8) {
      // The table holds 2^bits entries of 4 bytes; the sixteen colours fill the start, and the
      // rest stays black.
      Bytes full(std::size_t{4} << bits, 0);
      std::copy(table.begin(), table.end(), full.begin());
      icon.SetPalette(1, full);
    }
    icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));

    ScratchFolder dir;
    ASSERT_TRUE(icon.SaveIcon((dir / "large.ico").string()));
    cFileIcon reread;
    ASSERT_TRUE(reread.LoadIcon((dir / "large.ico").string()));
    // The icon in memory and the icon reread from disk must both decode to the same pixels.
    for (const cFileIcon* drawn : {&icon, &reread}) {
      const Surface colour = drawn->ImageBitmap(1, 0);
      const Surface mask = drawn->ImageBitmap(1, 1);
      ASSERT_EQ(colour.Width(), kSide);
      ASSERT_EQ(mask.Height(), kSide);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          // A transparent pixel must read back black, while an opaque one keeps its source colour,
          // which is red or blue and appears in every table.
          const Colour want = clear(x, y) ? RGB(0, 0, 0) : static_cast<Colour>(source.Point(x, y));
          ASSERT_EQ(mask.Point(x, y), clear(x, y) ? 0xFFFFFF : 0) << x << "," << y;
          ASSERT_EQ(static_cast<Colour>(colour.Point(x, y)), want) << x << "," << y;
        }
      }
    }
  }
}

// Loaded images whose blocks carry the longer bitmap headers: the colour table and the bits lie
// after the header the block declares, and importing or setting colours leaves the header whole.
TEST(IconFromBitmap, LongHeadersKeepTheirHeaderAndRenderWhatWasImported) {
  struct Case {
    std::uint32_t headerSize;
    std::uint16_t bits;
  };
  const Colour red = RGB(255, 0, 0);
  Surface source(4, 2, red);
  source.SetPixel(3, 1, RGB(150, 150, 150));
  for (const Case c : {Case{108, 4}, Case{124, 4}, Case{108, 24}, Case{124, 8}}) {
    SCOPED_TRACE(testing::Message() << c.headerSize << "-byte header, " << c.bits << " bits");
    // Only depths of up to 8 bits have a table, of 2^bits entries.
    const std::int64_t table = c.bits <= 8 ? std::int64_t{1} << c.bits : 0;
    Bytes block = BitmapHeader(4, 4, c.bits, 0, 0, c.headerSize);
    // The 0xAB fill marks the header bytes past the first 40, which must survive the palette calls
    // and the import.
    block.resize(c.headerSize, 0xAB);  // the later header fields, which must survive
    // The block holds the header, the table, 2 colour rows and 2 mask rows of 4 bytes each, since
    // RowBytes(4) covers the 4 mask bits of a row.
    block.resize(static_cast<std::size_t>(c.headerSize + 4 * table + 2 * RowBytes(4 * c.bits) +
                                          2 * RowBytes(4)),
                 0);
    Bytes file =
        IcoHeader(0, 1, 1, {{4, 2, 0, 0, 1, c.bits, static_cast<std::int32_t>(block.size()), 22}});
    file.insert(file.end(), block.begin(), block.end());
    cFileIcon icon;
    icon.LoadIconFromMemory(file);

    if (table != 0) {
      Bytes colours(static_cast<std::size_t>(4 * table), 0);
      // Entries are BGRA, so byte 2 of entry 1 is its red.
      colours[4 + 2] = 0xFF;  // entry 1 red
      icon.SetPalette(1, colours);
      Bytes back(colours.size());
      icon.GetPalette(1, back);
      EXPECT_EQ(back, colours);
      const Bytes stored = Block(icon, 1);
      // The table must sit right after the declared header size, not after 40 bytes.
      EXPECT_EQ(Bytes(stored.begin() + c.headerSize,
                      stored.begin() + static_cast<std::ptrdiff_t>(c.headerSize + 4 * table)),
                colours);
    }
    icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));

    const Bytes stored = Block(icon, 1);
    // The import rewrites the bits and mask, but never the header the block declares.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + c.headerSize),
              Bytes(block.begin(), block.begin() + c.headerSize));
    const Surface colour = icon.ImageBitmap(1, 0);
    const Surface mask = icon.ImageBitmap(1, 1);
    ASSERT_EQ(colour.Width(), 4);
    ASSERT_EQ(colour.Height(), 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        // The grey pixel at (3, 1) became transparent, so it reads black with a white mask.
        const bool clear = x == 3 && y == 1;
        EXPECT_EQ(colour.Point(x, y), clear ? 0 : static_cast<std::int32_t>(red)) << x << "," << y;
        EXPECT_EQ(mask.Point(x, y), clear ? 0xFFFFFF : 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
