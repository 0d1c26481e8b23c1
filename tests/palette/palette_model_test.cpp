// The palette's entries, its standard sets and the nearest-colour search.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>
#include <vector>

#include "palette/cPalette.h"
#include "platform/error.h"

namespace {

using Rgb = std::tuple<int, int, int>;

// Entries are numbered from 1, as everywhere in cPalette.
Rgb EntryOf(const cPalette& p, int i) { return {p.Red(i), p.Green(i), p.Blue(i)}; }

// Checks only the listed indexes, so a test can pin the telling entries of a large set.
void ExpectEntries(const cPalette& p, const std::vector<std::pair<int, Rgb>>& expected) {
  for (const auto& [index, colour] : expected) {
    EXPECT_EQ(EntryOf(p, index), colour) << "entry " << index;
  }
}

void ExpectReservedZero(const cPalette& p) {
  for (const PaletteEntry& e : p.Entries()) EXPECT_EQ(e.reserved, 0);
}

TEST(PaletteStandardSets, HalftoneHoldsTheTellingEntries) {
  cPalette p;
  p.AddColour(1, 2, 3);  // an earlier table is discarded
  p.CreateHalftone();
  ASSERT_EQ(p.Count(), 256);
  // Cube entries step red fastest in multiples of 51. Entries 9 to 12 run red 51 to 204, and 13
  // starts the next green step at (0, 51, 0). Rows holding a corner colour are therefore shorter
  // than six.
  ExpectEntries(p, {{1, {0, 0, 0}},
                    {2, {128, 0, 0}},
                    {8, {192, 192, 192}},
                    {9, {51, 0, 0}},
                    {12, {204, 0, 0}},
                    {13, {0, 51, 0}},
                    {18, {255, 51, 0}},
                    {19, {0, 102, 0}},
                    {91, {102, 102, 102}},
                    {216, {204, 255, 255}},
                    {217, {8, 8, 8}},
                    {232, {128, 128, 128}},
                    {240, {192, 192, 192}},
                    {247, {248, 248, 248}},
                    {248, {128, 128, 128}},
                    {249, {255, 0, 0}},
                    {251, {255, 255, 0}},
                    {255, {255, 255, 255}},
                    {256, {0, 0, 0}}});
  // Greys 217 to 247 are 8k for k = 1..31: for example 232 is 128 (k = 16) and 247 is 248 (k =
  // 31).
  for (int k = 1; k <= 31; ++k) EXPECT_EQ(EntryOf(p, 216 + k), Rgb(8 * k, 8 * k, 8 * k));
  ExpectReservedZero(p);

  // The cube holds no corner colour: each of these stands once, among the standard colours.
  const std::vector<std::pair<Rgb, int>> corners = {
      {{255, 0, 0}, 249},   {{0, 255, 0}, 250},   {{255, 255, 0}, 251},  {{0, 0, 255}, 252},
      {{255, 0, 255}, 253}, {{0, 255, 255}, 254}, {{255, 255, 255}, 255}};
  for (const auto& [colour, index] : corners) {
    std::vector<int> found;
    for (int i = 1; i <= 256; ++i) {
      if (EntryOf(p, i) == colour) found.push_back(i);
    }
    EXPECT_EQ(found, std::vector<int>{index});
  }
  std::set<Rgb> distinct;
  for (int i = 1; i <= 256; ++i) distinct.insert(EntryOf(p, i));
  // 256 entries hold three repeats: 1 and 256 are both black, 8 and 240 both (192,192,192), 232
  // and 248 both (128,128,128). That leaves 253 distinct colours.
  EXPECT_EQ(distinct.size(), 253u);
}

TEST(PaletteStandardSets, SixteenColourAndBlackWhite) {
  cPalette p;
  p.CreateSixteenColour();
  const std::vector<Rgb> sixteen = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  ASSERT_EQ(p.Count(), 16);
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(EntryOf(p, i), sixteen[i - 1]) << "entry " << i;
  ExpectReservedZero(p);

  p.CreateBlackWhite();
  ASSERT_EQ(p.Count(), 2);
  ExpectEntries(p, {{1, {0, 0, 0}}, {2, {255, 255, 255}}});
  // AddColour appends after a standard set rather than replacing it.
  p.AddColour(10, 20, 30);
  ASSERT_EQ(p.Count(), 3);
  ExpectEntries(p, {{1, {0, 0, 0}}, {2, {255, 255, 255}}, {3, {10, 20, 30}}});

  cPalette fresh;
  fresh.AddColour(7, 8, 9);
  EXPECT_EQ(fresh.Count(), 1);
  ExpectEntries(fresh, {{1, {7, 8, 9}}});
}

TEST(PaletteStandardSets, FiveLevelCube) {
  cPalette p;
  p.CreateFiveLevelCube();
  ASSERT_EQ(p.Count(), 256);
  // Levels 0, 64, 128, 192 and 255 with red fastest, so entry k+1 has red level k%5, green (k/5)%5
  // and blue k/25. For example, entry 124 is k = 123 = 3 + 4*5 + 4*25, which gives (192, 255,
  // 255).
  ExpectEntries(p, {{1, {0, 0, 0}},
                    {2, {64, 0, 0}},
                    {4, {192, 0, 0}},
                    {5, {255, 0, 0}},
                    {6, {0, 64, 0}},
                    {26, {0, 0, 64}},
                    {63, {128, 128, 128}},
                    {124, {192, 255, 255}},
                    {125, {255, 255, 255}}});
  // 125 cube colours are padded with black up to 256 entries.
  for (int i = 126; i <= 256; ++i) EXPECT_EQ(EntryOf(p, i), Rgb(0, 0, 0)) << "entry " << i;
  ExpectReservedZero(p);
}

TEST(PaletteEntries, ByteAccessorsSetOneByteAndRefuseBadIndexes) {
  cPalette p;
  p.CreateBlackWhite();
  p.Red(1, 11);
  p.Green(2, 22);
  p.Blue(1, 33);
  // Each setter changes one byte of one entry; the others keep their values.
  ExpectEntries(p, {{1, {11, 0, 33}}, {2, {255, 22, 255}}});

  cPalette empty;
  struct Case {
    cPalette* palette;
    int index;
  };
  // Indexes outside 1..Count, including INT_MIN, and an empty palette, where even 1 is out of
  // range.
  for (const Case& c : {Case{&p, 0}, Case{&p, 3}, Case{&p, -1}, Case{&p, INT_MIN}, Case{&empty, 0},
                        Case{&empty, 1}}) {
    SCOPED_TRACE(c.index);
    const std::vector<PaletteEntry> before(c.palette->Entries().begin(),
                                           c.palette->Entries().end());
    auto expectError9 = [](auto&& call) {
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const ClassError& e) {
        EXPECT_EQ(e.Number(), 9);
        EXPECT_EQ(e.Description(), "Subscript out of range");
        EXPECT_TRUE(e.Source().ends_with(".cPalette")) << e.Source();
      }
    };
    expectError9([&] { (void)c.palette->Red(c.index); });
    expectError9([&] { (void)c.palette->Green(c.index); });
    expectError9([&] { (void)c.palette->Blue(c.index); });
    expectError9([&] { c.palette->Red(c.index, 1); });
    expectError9([&] { c.palette->Green(c.index, 1); });
    expectError9([&] { c.palette->Blue(c.index, 1); });
    // Failed reads and writes leave every entry unchanged.
    ASSERT_EQ(c.palette->Count(), static_cast<int>(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(c.palette->Entries()[i].red, before[i].red);
      EXPECT_EQ(c.palette->Entries()[i].green, before[i].green);
      EXPECT_EQ(c.palette->Entries()[i].blue, before[i].blue);
    }
  }
}

TEST(PaletteClosestIndex, Cases) {
  cPalette halftone;
  halftone.CreateHalftone();
  cPalette blackOnly;
  blackOnly.AddColour(0, 0, 0);
  cPalette empty;
  cPalette twins;  // two entries equally near (5, 5, 0), then an exact match further on
  twins.AddColour(10, 0, 0);
  twins.AddColour(0, 10, 0);
  twins.AddColour(5, 5, 0);
  twins.AddColour(5, 5, 0);

  struct Case {
    const cPalette* palette;
    int red, green, blue;
    int expected;
  };
  // The distance is the sum of the absolute channel differences. The search starts from 765, and
  // an entry wins only when it is strictly nearer; 0 means no entry beat 765. For example, (52, 1,
  // 0) is 2 from entry 9, and (100, 100, 100) is 6 from entry 91 but 12 from grey 96.
  const Case cases[] = {
      {&halftone, 0, 0, 0, 1},
      {&halftone, 250, 250, 250, 247},  // grey 248 (distance 6) beats white (15)
      {&halftone, 100, 100, 100, 91},
      {&halftone, 128, 128, 128, 232},  // the first exact match, not 248
      {&halftone, 255, 255, 255, 255},
      {&halftone, 255, 0, 0, 249},
      {&halftone, 52, 1, 0, 9},
      {&empty, 10, 20, 30, 0},
      {&blackOnly, 255, 255, 255, 0},  // 765 is not below the starting 765
      {&blackOnly, 255, 255, 254, 1},
      {&blackOnly, -1, 0, 0, 1},
      {&blackOnly, INT_MIN, INT_MAX, INT_MIN, 0},
      {&twins, 5, 5, 1, 3},  // exact-match entry 3 is nearest (distance 1)
      {&twins, 6, 4, 0, 3},
      {&twins, 5, 5, 0, 3},  // exact match: the first of the two equal entries
      {&twins, 10, 0, 10, 1},
      {&twins, 0, 10, 10, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.palette->ClosestIndex(c.red, c.green, c.blue), c.expected)
        << c.red << "," << c.green << "," << c.blue;
  }

  cPalette tie;  // equally near entries: the lowest number wins
  tie.AddColour(10, 0, 0);
  tie.AddColour(0, 10, 0);
  // Both entries are 10 away. Since only a strictly smaller distance replaces the best, entry 1
  // stays.
  EXPECT_EQ(tie.ClosestIndex(5, 5, 0), 1);
}

}  // namespace
