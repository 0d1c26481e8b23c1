// The palette in and out of the colour tables of real cFileIcon images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "icon/cFileIcon.h"
#include "palette/cPalette.h"
#include "platform/error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BlockOf(const cFileIcon& icon, int nIndex) {
  auto data = icon.ImageData(nIndex);
  return Bytes(data.begin(), data.end());
}

// The palette's first n entries as a colour table: blue, green, red, 0.
Bytes TableOf(const cPalette& p, int n) {
  Bytes out;
  for (int i = 1; i <= n; ++i) out.insert(out.end(), {p.Blue(i), p.Green(i), p.Red(i), 0});
  return out;
}

std::optional<int> ErrorOf(auto&& call, const char* sourceSuffix) {
  try {
    call();
  } catch (const ClassError& e) {
    EXPECT_TRUE(e.Source().ends_with(sourceSuffix)) << e.Source();
    return e.Number();
  }
  return std::nullopt;
}

TEST(PaletteToIcon, WritesTheFirstEntriesOfEachDepth) {
  cPalette halftone;
  halftone.CreateHalftone();
  struct Case {
    int size, colours, entries;  // entries the colour table holds
  };
  for (const Case c : {Case{16, 2, 2}, Case{32, 16, 16}, Case{16, 256, 256}, Case{48, 24, 0}}) {
    SCOPED_TRACE(c.colours);
    cFileIcon icon;
    icon.AddImage(c.size, c.size, c.colours);
    const Bytes before = BlockOf(icon, 1);
    halftone.SetToIcon(icon, 1);
    const Bytes after = BlockOf(icon, 1);
    ASSERT_EQ(after.size(), before.size());

    Bytes expected = before;
    const Bytes table = TableOf(halftone, c.entries);
    std::copy(table.begin(), table.end(), expected.begin() + 40);
    EXPECT_EQ(after, expected);  // the table, and nothing else of the block

    if (c.entries > 0) {
      Bytes out(static_cast<std::size_t>(c.entries) * 4);
      icon.GetPalette(1, out);
      EXPECT_EQ(out, table);
    }
  }

  // The two-colour table receives black and dark red.
  cFileIcon icon;
  icon.AddImage(16, 16, 2);
  halftone.SetToIcon(icon, 1);
  Bytes two(8);
  icon.GetPalette(1, two);
  EXPECT_EQ(two, (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}));
}

TEST(PaletteToIcon, RefusesAPaletteShorterThanTheTable) {
  cPalette empty;
  cPalette blackWhite;
  blackWhite.CreateBlackWhite();
  cPalette sixteen;
  sixteen.CreateSixteenColour();
  struct Case {
    const cPalette* palette;
    int colours;
  };
  for (const Case c :
       {Case{&empty, 24}, Case{&empty, 2}, Case{&blackWhite, 16}, Case{&sixteen, 256}}) {
    SCOPED_TRACE(testing::Message() << c.palette->Count() << " entries, " << c.colours);
    cFileIcon icon;
    icon.AddImage(32, 32, c.colours);
    const Bytes before = BlockOf(icon, 1);

    EXPECT_EQ(ErrorOf([&] { c.palette->SetToIcon(icon, 1); }, ".cPalette"), 9);
    EXPECT_EQ(BlockOf(icon, 1), before);

    cPalette target = *c.palette;
    EXPECT_EQ(ErrorOf([&] { target.GetFromIcon(icon, 1); }, ".cPalette"), 9);
    ASSERT_EQ(target.Count(), c.palette->Count());
    EXPECT_EQ(TableOf(target, target.Count()), TableOf(*c.palette, c.palette->Count()));
  }

  // Exactly as many entries as the table is enough.
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  sixteen.SetToIcon(icon, 1);
  Bytes out(64);
  icon.GetPalette(1, out);
  EXPECT_EQ(out, TableOf(sixteen, 16));

  // A wrong image number is the icon's own error.
  EXPECT_TRUE(ErrorOf([&] { sixteen.SetToIcon(icon, 2); }, ".cFileIcon").has_value());
}

// Colour tables of a real icon file, read from its bytes independently of cFileIcon.
TEST(PaletteFromIcon, ReadsTheTableOfARealIcon) {
  const std::string path = BRX_FIXTURES "/icons/multi_10_images_b.ico";
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 6u + 16u * 10u);
  auto tableInFile = [&](int nIndex, int entries) {
    std::uint32_t offset = 0;
    std::memcpy(&offset, file.data() + 6 + 16 * (nIndex - 1) + 12, 4);
    EXPECT_LE(offset + 40u + 4u * entries, file.size());
    return Bytes(file.begin() + offset + 40, file.begin() + offset + 40 + 4 * entries);
  };

  cFileIcon icon;
  ASSERT_TRUE(icon.LoadIcon(path));
  cPalette halftone;
  halftone.CreateHalftone();

  struct Case {
    int image, entries;  // image 4: 48 x 48 4-bit; image 3: 48 x 48 8-bit; image 2: 32-bit
  };
  for (const Case c : {Case{4, 16}, Case{3, 256}, Case{2, 0}}) {
    SCOPED_TRACE(c.image);
    ASSERT_EQ(icon.DirEntry(c.image).wBitCount, c.entries == 16 ? 4 : c.entries == 256 ? 8 : 32);
    cPalette p = halftone;
    p.GetFromIcon(icon, c.image);
    ASSERT_EQ(p.Count(), 256);

    // Entries 1..n hold the table, reserved byte included; the rest are the halftone's.
    const Bytes table = tableInFile(c.image, c.entries);
    for (int i = 1; i <= 256; ++i) {
      const PaletteEntry& got = p.Entries()[i - 1];
      if (i <= c.entries) {
        const std::uint8_t* t = table.data() + 4 * (i - 1);
        EXPECT_EQ((std::vector<int>{got.red, got.green, got.blue, got.reserved}),
                  (std::vector<int>{t[2], t[1], t[0], t[3]}))
            << "entry " << i;
      } else {
        const PaletteEntry& was = halftone.Entries()[i - 1];
        EXPECT_EQ((std::vector<int>{got.red, got.green, got.blue, got.reserved}),
                  (std::vector<int>{was.red, was.green, was.blue, was.reserved}))
            << "entry " << i;
      }
    }
  }

  // What one palette puts into a table another reads back.
  cFileIcon made;
  made.AddImage(32, 32, 16);
  cPalette sixteen;
  sixteen.CreateSixteenColour();
  sixteen.SetToIcon(made, 1);
  cPalette cube;
  cube.CreateFiveLevelCube();
  const cPalette cubeBefore = cube;
  cube.GetFromIcon(made, 1);
  EXPECT_EQ(TableOf(cube, 16), TableOf(sixteen, 16));
  EXPECT_EQ(TableOf(cube, 256).size(), 1024u);
  const Bytes rest = TableOf(cube, 256);
  const Bytes restBefore = TableOf(cubeBefore, 256);
  EXPECT_TRUE(std::equal(rest.begin() + 64, rest.end(), restBefore.begin() + 64));
}

}  // namespace
