// Image blocks for multi-size icons, and the icon checker with its repair, on icons broken one
// fault at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "icon/icon_blocks.h"
#include "icon/icon_check.h"
#include "icon/icon_detail.h"
#include "tests/icon/icon_test_util.h"
#include "tests/support/support.h"

namespace {

// A disc with soft edges on transparency, so the mask and alpha have something to say.
RgbaBitmap Disc(int side) {
  RgbaBitmap image(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = image.At(x, y);
      const int dx = 2 * x + 1 - side, dy = 2 * y + 1 - side;
      const bool inside = dx * dx + dy * dy < side * side * 3 / 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / side);
      p[1] = 90;
      p[2] = static_cast<std::uint8_t>(y * 255 / side);
      p[3] = inside ? 255 : (x + y) % 3 == 0 ? 60 : 0;
    }
  return image;
}

// Three images: 16 pixels at 32 bits, 32 at 8 bits, 256 as PNG.
Bytes GoodIcon() {
  cFileIcon icon;
  icon.AddImageBlock(16, 16, 32, TrueColourBlock(Disc(16)));
  std::vector<Colour> table(256, RGB(0, 0, 0));
  table[1] = RGB(255, 255, 255);
  const RgbaBitmap disc = Disc(32);
  std::vector<std::uint8_t> indices(32 * 32);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = disc.pixels[i * 4 + 3] >= 128;
  icon.AddImageBlock(32, 32, 8, IndexedBlock(disc, 8, table, indices));
  icon.AddImageBlock(256, 256, 32, PngBlock(Disc(256)));
  return icon.IconFileBytes();
}

std::size_t Entry(int image) { return 6 + 16 * static_cast<std::size_t>(image - 1); }
std::uint32_t Field32(const Bytes& b, std::size_t at) { return bytes::U32(b, at); }
void SetField32(Bytes& b, std::size_t at, std::uint32_t v) { bytes::SetU32(b, at, v); }

// A PNG that Pillow writes, for the kinds our encoder never makes.
Bytes PillowPng(const std::string& mode, int side) {
  ScratchFolder dir;
  const std::string path = (dir / "p.png").string();
  const std::string script = "import sys; from PIL import Image; Image.new(sys.argv[1], (" +
                             std::to_string(side) + ", " + std::to_string(side) +
                             "), 3).save(sys.argv[2])";
  const ProcessResult made = RunProcess({"/usr/bin/python3", "-c", script, mode, path});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return ReadFile(path);
}

// An icon whose only image is this PNG, with the directory saying `side`.
Bytes IconOfPng(const Bytes& png, std::uint8_t side) {
  Bytes b = icontest::IcoHeader(
      0, 1, 1, {{side, side, 0, 0, 1, 32, static_cast<std::int32_t>(png.size()), 22}});
  b.insert(b.end(), png.begin(), png.end());
  return b;
}

bool Mentions(const std::vector<IconFinding>& findings, int image, const std::string& text) {
  for (const IconFinding& f : findings)
    if (f.image == image && f.text.find(text) != std::string::npos) return true;
  return false;
}

std::string List(const std::vector<IconFinding>& findings) {
  std::string out;
  for (const IconFinding& f : findings)
    out += std::to_string(f.image) + ": " + (f.note ? "note: " : "") + f.text + "\n";
  return out;
}

TEST(IconBlocks, DirectoryAndBlocksOfTheNewImages) {
  const Bytes file = GoodIcon();
  cFileIcon icon;
  icon.LoadIconFromMemory(file);
  ASSERT_EQ(icon.ImageCount(), 3);
  // 256 is stored as 0; the colour count byte is 0 from 8 bits up.
  EXPECT_EQ(icon.DirEntry(3).bWidth, 0);
  EXPECT_EQ(icon.DirEntry(3).bHeight, 0);
  EXPECT_EQ(icon.DirEntry(2).wBitCount, 8);
  EXPECT_TRUE(icon.IsPngImage(3));
  // 16 x 16 at 32 bits: header, 1024 bytes of colour, 64 of mask.
  EXPECT_EQ(icon.ImageSize(1), 40 + 1024 + 64);

  // The mask is the alpha below 128; fully transparent pixels are black.
  const RgbaBitmap disc = Disc(16);
  const Surface colour = icon.ImageBitmap(1, 0), mask = icon.ImageBitmap(1, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* p = disc.At(x, y);
      EXPECT_EQ(mask.Point(x, y) == static_cast<std::int32_t>(RGB(255, 255, 255)), p[3] < 128);
      if (p[3] == 0) {
        EXPECT_EQ(colour.Point(x, y), 0);
      }
    }
  // The PNG comes back as the same pixels, 8-bit RGBA, transparent ones cleared.
  icon_detail::DecodedPng png;
  ASSERT_TRUE(icon_detail::DecodePng(icon.ImageData(3), png));
  const RgbaBitmap big = Disc(256);
  ASSERT_EQ(png.rgba.size(), big.pixels.size());
  for (std::size_t i = 0; i < big.pixels.size(); i += 4) {
    ASSERT_EQ(png.rgba[i + 3], big.pixels[i + 3]);
    if (big.pixels[i + 3] != 0) {
      ASSERT_EQ(png.rgba[i], big.pixels[i]);
    }
  }
  EXPECT_EQ(icon_detail::PngBitCount(icon.ImageData(3)), 32);

  // A second image of the same size and depth is refused as AddImage refuses one.
  icontest::ExpectClassError([&] { icon.AddImageBlock(16, 16, 32, TrueColourBlock(Disc(16))); },
                             static_cast<std::int32_t>(0x80040419), "Icon already exists.");
}

TEST(IconBlocks, IndexedAndTwentyFourBitPixelsLandWhereReadersLookForThem) {
  RgbaBitmap image(3, 2);
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0,
                                 9,   9, 9, 255, 0, 0,   0, 255, 1, 2, 3,   255};
  std::copy(std::begin(pixels), std::end(pixels), image.pixels.begin());
  const std::vector<Colour> table = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(9, 9, 9)};
  const Bytes four = IndexedBlock(image, 4, table, std::vector<std::uint8_t>{1, 2, 0, 3, 0, 2});
  // Rows bottom first, 4 bytes each, high nibble first; then the 16-entry table before them.
  const std::size_t bits = 40 + 16 * 4;
  EXPECT_EQ(four[bits + 0], 0x30);  // bottom row: 3, 0
  EXPECT_EQ(four[bits + 1], 0x20);  // and 2
  EXPECT_EQ(four[bits + 4], 0x12);  // top row: 1, 2
  EXPECT_EQ(four[bits + 5], 0x00);
  EXPECT_EQ(four[40 + 4 * 1 + 2], 255);  // entry 1 red, stored blue, green, red
  // Mask: only the top row's third pixel (alpha 0) is transparent.
  EXPECT_EQ(four[bits + 8 + 4], 0x20);
  EXPECT_EQ(four[bits + 8], 0x00);

  const Bytes rgb = TrueColourBlock(image, 128, 24);
  // 24 bits: the masked pixel is black, the others blue, green, red.
  EXPECT_EQ(rgb[40 + 12 + 0], 0);  // top row, first pixel: blue 0, green 0, red 255
  EXPECT_EQ(rgb[40 + 12 + 2], 255);
  EXPECT_EQ(rgb[40 + 12 + 6], 0);
  EXPECT_EQ(rgb[40 + 0], 9);
}

struct Fault {
  const char* name;
  std::function<Bytes()> make;
  int image;
  std::string says;
  int imagesAfterRepair;
};

std::vector<Fault> Faults() {
  const auto edit = [](std::function<void(Bytes&)> change) {
    return [change] {
      Bytes b = GoodIcon();
      change(b);
      return b;
    };
  };
  return {
      {"header reserved", edit([](Bytes& b) { b[0] = 1; }), 0, "reserved field is 1", 3},
      {"type", edit([](Bytes& b) { b[2] = 3; }), 0, "type 3, not 1 (icon) or 2 (cursor)", 3},
      {"entry reserved", edit([](Bytes& b) { b[Entry(1) + 3] = 5; }), 1, "reserved byte is 5", 3},
      {"planes", edit([](Bytes& b) { b[Entry(2) + 4] = 3; }), 2, "3 planes", 3},
      {"size disagrees", edit([](Bytes& b) { b[Entry(1)] = 32; }), 1,
       "says 32 x 16, but the image measures 16 x 16", 3},
      {"256 as 255", edit([](Bytes& b) { b[Entry(3)] = b[Entry(3) + 1] = 255; }), 3,
       "256 is stored as 0, not 255", 3},
      {"bit count disagrees", edit([](Bytes& b) { b[Entry(2) + 6] = 4; }), 2,
       "gives 4 bits a pixel, but the image has 8", 3},
      {"colour count", edit([](Bytes& b) { b[Entry(2) + 2] = 16; }), 2, "colour count of 16", 3},
      {"all-zero mask", edit([](Bytes& b) {
         const std::size_t mask = Field32(b, Entry(1) + 12) + 40 + 1024;
         std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(mask), 64, 0);
       }),
       1, "AND mask is all zero", 3},
      {"overlap",
       edit([](Bytes& b) { SetField32(b, Entry(2) + 12, Field32(b, Entry(1) + 12) + 100); }), 2,
       "overlaps the data of image 1", 2},
      {"duplicate", edit([](Bytes& b) {
         std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(Entry(1)), 16,
                     b.begin() + static_cast<std::ptrdiff_t>(Entry(2)));
       }),
       2, "same size and bits a pixel as image 1", 2},
      {"outside the file", edit([](Bytes& b) {
         SetField32(b, Entry(3) + 12, static_cast<std::uint32_t>(b.size() - 10));
       }),
       3, "does not lie within the file", 2},
      {"inside the directory", edit([](Bytes& b) { SetField32(b, Entry(1) + 12, 6); }), 1,
       "does not lie within the file", 2},
      {"unreadable bitmap", edit([](Bytes& b) { SetField32(b, Field32(b, Entry(2) + 12), 7); }), 2,
       "bitmap header cannot be read", 2},
      {"trailing junk", edit([](Bytes& b) { b.insert(b.end(), 7, 0xAB); }), 0,
       "7 bytes follow the last image", 3},
      {"PNG renamed", [] { return PngBlock(Disc(48)); }, 0, "PNG picture with an icon's name", 1},
      {"palette PNG", [] { return IconOfPng(PillowPng("P", 256), 0); }, 1, "-bit palette", 1},
      {"grey PNG", [] { return IconOfPng(PillowPng("L", 64), 64); }, 1, "8-bit grey", 1},
      {"over 256", [] { return IconOfPng(PillowPng("RGBA", 300), 0); }, 1, "measures 300 x 300", 0},
  };
}

// Rows that each of the five row filters suits best (flat, across, down, smooth, noise), and
// alpha of every kind: the PNG block reads back pixel for pixel.
TEST(IconBlocks, PngBlockReadsBackExactly) {
  std::mt19937 random(11);
  RgbaBitmap image(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* p = image.At(x, y);
      const int band = y / 32;
      const std::uint8_t noise = static_cast<std::uint8_t>(random());
      for (int c = 0; c < 3; ++c) {
        const int v = band == 0   ? 40 * c
                      : band == 1 ? x + c
                      : band == 2 ? y * 3 + c
                      : band == 3 ? (x + y) / 2 + c * 7
                                  : noise + c;
        p[c] = static_cast<std::uint8_t>(v);
      }
      p[3] = static_cast<std::uint8_t>(band == 5 ? noise : band == 6 ? 0 : x % 7 == 0 ? 128 : 255);
    }
  cFileIcon icon;
  icon.AddImageBlock(256, 256, 32, PngBlock(image));
  icon.LoadIconFromMemory(icon.IconFileBytes());
  ASSERT_TRUE(icon.IsPngImage(1));
  const Surface colour = icon.ImageBitmap(1, 0);
  const std::vector<std::uint8_t> opacity = icon.ImageOpacity(1);
  ASSERT_EQ(opacity.size(), 256u * 256u);
  int wrong = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t* p = image.At(x, y);
      wrong += opacity[static_cast<std::size_t>(y) * 256 + x] != p[3];
      // A fully transparent pixel's colour is not kept.
      if (p[3] != 0) wrong += colour.Point(x, y) != static_cast<std::int32_t>(RGB(p[0], p[1], p[2]));
    }
  EXPECT_EQ(wrong, 0);
}

TEST(IconCheck, ASoundIconHasNothingToReportAndRealIconsOnlyTheirPadding) {
  EXPECT_EQ(List(CheckIconFile(GoodIcon())), "");
  // Extracted from executables, these keep 146 zero bytes of the resource section after their
  // last image; every image is sound, and the padding a note, no fault.
  for (const char* name : {"icons/multi_10_images_b.ico", "icons/multi_10_images_png256.ico"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(Fixture(name));
    EXPECT_EQ(List(CheckIconFile(file)),
              "0: note: 146 bytes of zeros follow the last image's data (padding, which readers "
              "skip)\n");
    EXPECT_FALSE(HasFaults(CheckIconFile(file)));
    // Bytes that are not zeros are a fault; and a file cut short has no bytes after its images
    // to speak of, only the images that run past its end.
    Bytes junk = file;
    junk.back() = 1;
    EXPECT_TRUE(HasFaults(CheckIconFile(junk)));
    Bytes cut = file;
    cut.resize(cut.size() - 1000);
    const std::string findings = List(CheckIconFile(cut));
    EXPECT_EQ(findings.find("follow the last image"), std::string::npos) << findings;
    EXPECT_NE(findings.find("does not lie within the file"), std::string::npos) << findings;
    EXPECT_EQ(List(CheckIconFile(RepairIconFile(file))), "");
  }
}

TEST(IconCheck, EachFaultIsNamedWithItsImageAndTheRepairIsClean) {
  for (const Fault& fault : Faults()) {
    SCOPED_TRACE(fault.name);
    const Bytes broken = fault.make();
    const std::vector<IconFinding> findings = CheckIconFile(broken);
    EXPECT_TRUE(Mentions(findings, fault.image, fault.says)) << List(findings);
    if (fault.imagesAfterRepair == 0) {
      EXPECT_THROW(RepairIconFile(broken), IconRepairError);
      continue;
    }
    const Bytes repaired = RepairIconFile(broken);
    EXPECT_EQ(List(CheckIconFile(repaired)), "");
    cFileIcon icon;
    icon.LoadIconFromMemory(repaired);
    EXPECT_EQ(icon.ImageCount(), fault.imagesAfterRepair);
  }
}

TEST(IconCheck, TruncatedAndEmptyFilesAreReportedNotRead) {
  const Bytes good = GoodIcon();
  for (std::size_t length :
       {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{30}, good.size() / 2}) {
    SCOPED_TRACE(length);
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(CheckIconFile(cut).empty());
  }
  Bytes none = good;
  none[4] = none[5] = 0;
  EXPECT_TRUE(Mentions(CheckIconFile(none), 0, "counts 0 images"));
  EXPECT_THROW(RepairIconFile(none), IconRepairError);
  // The count is an unsigned field: 40,000 entries, not a negative number of them.
  Bytes many = good;
  many[4] = 0x40, many[5] = 0x9C;
  EXPECT_TRUE(Mentions(CheckIconFile(many), 0,
                       "its directory of 40000 entries runs past the end of the file"));
  EXPECT_THROW(RepairIconFile(many), IconRepairError);
}

// A bitmap header whose planes, width and height multiply far beyond 64 bits: the checker, the
// repair, the renderer and the import each work out where its mask lies, and each must see that
// it lies outside the block rather than compute a wrapped-round offset.
TEST(IconCheck, HeadersWhoseSizesOverflowAreRefusedNotWrapped) {
  Bytes block = icontest::BitmapHeader(INT32_MAX, INT32_MAX - 1, 32, 0, 0, 40, 0xFFFF);
  block.resize(block.size() + 64, 0);
  const BitmapInfoHeader header = dib::ReadInfoHeader(block);
  for (const std::int64_t rows : {std::int64_t{1} << 30, std::int64_t{INT32_MAX}}) {
    SCOPED_TRACE(rows);
    EXPECT_FALSE(dib::Fits(dib::MaskOffset(header, rows), 1, 1, INT64_MAX - 1));
  }
  Bytes file = icontest::IcoHeader(
      0, 1, 1, {{32, 32, 0, 0, 1, 32, static_cast<std::int32_t>(block.size()), 22}});
  file.insert(file.end(), block.begin(), block.end());
  EXPECT_TRUE(Mentions(CheckIconFile(file), 1, "shorter than its header says"));
  EXPECT_THROW(RepairIconFile(file), IconRepairError);

  cFileIcon icon;
  icon.LoadIconFromMemory(file);
  EXPECT_EQ(icon.ImageBitmap(1, 1).Width(), 0) << "a mask outside the block is not drawn";
  icon.SetIconFromBitmap(Surface(32, 32, RGB(1, 2, 3)), 1);
  const auto stored = icon.ImageData(1);
  EXPECT_EQ(Bytes(stored.begin(), stored.end()), block)
      << "nothing is written outside the block, nor in it";
}

}  // namespace
