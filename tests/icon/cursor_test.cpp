// Cursor and animated cursor files: what is written reads back, hotspots scale as documented,
// and every kind of broken file is refused with its own one line.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "icon/ani.h"
#include "icon/cursor.h"
#include "icon/icon_blocks.h"
#include "icon/icon_formats.h"
#include "tests/icon/icon_test_util.h"

using namespace icontest;

namespace {

// A side x side image, opaque, whose pixel (x, y) is red x, green y: any mix-up of rows,
// columns or images shows.
RgbaBitmap Ramp(int side) {
  RgbaBitmap image(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::size_t at = image.Index(x, y);
      image.pixels[at] = static_cast<std::uint8_t>(x);
      image.pixels[at + 1] = static_cast<std::uint8_t>(y);
      image.pixels[at + 3] = 255;
    }
  return image;
}

cFileIcon Images(std::initializer_list<int> sides) {
  cFileIcon icon;
  for (const int side : sides) {
    const RgbaBitmap image = Ramp(side);
    icon.AddImageBlock(side, side, 32, side == 256 ? PngBlock(image) : TrueColourBlock(image));
  }
  return icon;
}

Bytes Cursor(std::initializer_list<int> sides, ico::Hotspot atLargest) {
  const cFileIcon images = Images(sides);
  return CursorFileBytes(images, ScaledHotspots(images, atLargest));
}

// A cursor of `count` entries that all name the one block of a side x side image: little to
// read, much to draw.
Bytes SharedBlockCursor(int side, std::uint16_t count) {
  const Bytes one = Cursor({side}, {0, 0});
  Bytes shared = IcoHeader(0, 2, count, {});
  for (int k = 0; k < count; ++k) {
    shared.insert(shared.end(), one.begin() + 6, one.begin() + 18);
    Put32(shared, 6 + 16 * static_cast<std::uint32_t>(count));
  }
  shared.insert(shared.end(), one.begin() + 22, one.end());
  return shared;
}

std::string RefusalOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const IconFormatError& e) {
    return e.what();
  }
  return "(read without complaint)";
}

TEST(CursorFile, WrittenCursorReadsBackWithItsHotspotsAndPixels) {
  const Bytes file = Cursor({16, 32, 48, 256}, {200, 100});
  EXPECT_EQ(IconFormatOf(file), IconFormat::Cur);
  const CursorFile cursor = ReadCursor(file);
  ASSERT_EQ(cursor.entries.size(), 4u);
  // 200 x 16 / 256 = 12.5 rounds to 13; the largest keeps what was given.
  const std::vector<ico::Hotspot> expected{{13, 6}, {25, 13}, {38, 19}, {200, 100}};
  EXPECT_EQ(cursor.hotspots, expected);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    // The directory stores the hotspot in place of planes and bit count.
    EXPECT_EQ(cursor.entries[k].wPlanes, expected[k].x);
    EXPECT_EQ(cursor.entries[k].wBitCount, expected[k].y);
  }
  for (std::int32_t n = 1; n <= 4; ++n) {
    const Surface image = cursor.images.ImageBitmap(n);
    ASSERT_FALSE(image.Empty()) << n;
    EXPECT_EQ(image.Point(5, 9), RGB(5, 9, 0)) << n;
    EXPECT_EQ(image.Point(image.Width() - 1, 3),
              RGB(static_cast<std::uint8_t>(image.Width() - 1), 3, 0))
        << n;
  }
}

TEST(CursorFile, HotspotScalesRoundsAndStaysInside) {
  struct Case {
    ico::Hotspot given;
    int largest, width, height;
    ico::Hotspot expected;
  };
  const Case cases[] = {
      {{0, 0}, 64, 32, 32, {0, 0}},
      {{63, 63}, 64, 32, 32, {31, 31}},     // 31.5 rounds to 32, kept inside at 31
      {{10, 21}, 64, 48, 48, {8, 16}},      // 7.5 -> 8, 15.75 -> 16
      {{255, 255}, 256, 16, 16, {15, 15}},  // 15.94 -> 16, kept inside
      {{5, 7}, 32, 32, 32, {5, 7}},         // the largest keeps its own
      {{31, 0}, 32, 16, 24, {15, 0}},       // non-square: each axis its own side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.given.x) + "," + std::to_string(c.given.y) + " to " +
                 std::to_string(c.width));
    EXPECT_EQ(ScaleHotspot(c.given, c.largest, c.width, c.height), c.expected);
  }
}

TEST(IconFormats, ToldByContentNotName) {
  const Bytes cursor = Cursor({32}, {1, 2});
  Bytes icon = cursor;
  icon[2] = 1;
  const Bytes ani = AniFileBytes(std::vector<Bytes>{cursor}, std::vector<std::uint32_t>{5});
  const Bytes icns{'i', 'c', 'n', 's', 0, 0, 0, 8};
  const Bytes nothing{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(IconFormatOf(cursor), IconFormat::Cur);
  EXPECT_EQ(IconFormatOf(icon), IconFormat::Ico);
  EXPECT_EQ(IconFormatOf(ani), IconFormat::Ani);
  EXPECT_EQ(IconFormatOf(icns), IconFormat::Icns);
  EXPECT_EQ(IconFormatOf(nothing), IconFormat::Unknown);
  EXPECT_EQ(IconFormatOf(Bytes{0, 0, 2, 0, 0, 0}), IconFormat::Unknown);  // no images
  EXPECT_EQ(IconFormatOf(Bytes{0, 0, 1, 0, 0, 0x80}), IconFormat::Ico);   // 32,768 of them
  EXPECT_EQ(IconFormatOfName("dir.ico/arrow.CUR"), IconFormat::Cur);
  EXPECT_EQ(IconFormatOfName("dir.ico/arrow"), IconFormat::Unknown);
  EXPECT_EQ(IconFormatOfName("busy.Ani"), IconFormat::Ani);
}

// Cursor files that must be refused, each with the words that say why.
TEST(CursorFile, BrokenCursorsAreRefusedWithOneLine) {
  const Bytes good = Cursor({16, 32}, {31, 31});
  const auto edit = [&](std::function<void(Bytes&)> change) {
    Bytes b = good;
    change(b);
    return b;
  };
  constexpr std::size_t kEntry2 = 6 + 16;
  struct Case {
    const char* name;
    Bytes file;
    std::string says;
  };
  Bytes big = Cursor({32}, {0, 0});
  // The block's own header says 300 pixels wide.
  big[22 + 4] = 0x2C;
  big[22 + 5] = 0x01;
  const Case cases[] = {
      {"an icon", edit([](Bytes& b) { b[2] = 1; }), "not a cursor file"},
      {"no images", edit([](Bytes& b) { b[4] = 0; }), "counts 0 images"},
      {"directory cut short", Bytes(good.begin(), good.begin() + 30), "directory of 2 entries"},
      {"block past the end", edit([](Bytes& b) { b.resize(b.size() - 1); }),
       "image 2 (4264 bytes at offset"},
      {"block inside the directory",
       edit([&](Bytes& b) { b[kEntry2 + 12] = 10, b[kEntry2 + 13] = 0; }),
       "does not lie within the file after the directory"},
      {"hotspot x outside", edit([&](Bytes& b) { b[kEntry2 + 4] = 32; }),
       "image 2 has its hotspot at 32,31, outside its 32 x 32 pixels"},
      {"hotspot y outside", edit([](Bytes& b) { b[6 + 6] = 200; }),
       "image 1 has its hotspot at 15,200"},
      {"declared over 256", big, "declares 300 x 32 pixels; a cursor holds at most 256 x 256"},
      // Drawn at the directory's 20 pixels, not the bitmap's 32.
      {"hotspot outside the drawn width", edit([&](Bytes& b) { b[kEntry2] = 20; }),
       "image 2 has its hotspot at 31,31, outside its 20 x 32 pixels"},
      {"over 10000 images", SharedBlockCursor(16, 10'001),
       "its header counts 10001 images; at most 10000 are read"},
      {"a count past the sign bit", edit([](Bytes& b) { b[4] = 0x40, b[5] = 0x9C; }),
       "its header counts 40000 images; at most 10000 are read"},
      {"images beyond the drawing bound", SharedBlockCursor(256, 513),
       "its images declare more than 32 megapixels together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = RefusalOf([&] { ReadCursor(c.file); });
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
  EXPECT_EQ(RefusalOf([&] { ReadCursor(good); }), "(read without complaint)");
  EXPECT_EQ(RefusalOf([&] { ReadCursor(SharedBlockCursor(16, 10'000)); }), "(read without complaint)");
  EXPECT_EQ(RefusalOf([&] { ReadCursor(SharedBlockCursor(256, 512)); }), "(read without complaint)");
}

// The checker takes a cursor's entries as cursor entries, and its repair keeps them a cursor.
TEST(CursorFile, CheckAndRepairKeepTheCursor) {
  Bytes file = Cursor({16, 32}, {31, 31});
  EXPECT_TRUE(CheckIconFile(file).empty());
  file[6 + 16 + 4] = 40;  // image 2's hotspot x, outside its 32 pixels
  const std::vector<IconFinding> findings = CheckIconFile(file);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].image, 2);
  EXPECT_EQ(findings[0].text, "its hotspot 40,31 lies outside its 32 x 32 pixels");
  const CursorFile repaired = ReadCursor(RepairIconFile(file));
  const std::vector<ico::Hotspot> expected{{15, 15}, {31, 31}};
  EXPECT_EQ(repaired.hotspots, expected);
}

// --- animated cursors -----------------------------------------------------------------------

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes b(id, id + 4);
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) b.push_back(0);
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts, const char* prefix = "") {
  Bytes b(prefix, prefix + std::char_traits<char>::length(prefix));
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes Anih(std::uint32_t frames, std::uint32_t steps, std::uint32_t rate = 6,
           std::uint32_t flags = ani::kIconFrames, std::uint32_t size = 36) {
  Bytes b;
  for (const std::uint32_t v : {size, frames, steps, 0u, 0u, 0u, 0u, rate, flags}) Put32(b, v);
  return b;
}
Bytes Numbers(std::initializer_list<std::uint32_t> values) {
  Bytes b;
  for (const std::uint32_t v : values) Put32(b, v);
  return b;
}
// An animated cursor of the chunks given, in a RIFF form whose size is right.
Bytes Acon(std::initializer_list<Bytes> chunks) {
  return Chunk("RIFF", Join(chunks, "ACON"));
}
Bytes Fram(std::initializer_list<Bytes> frames) {
  Bytes list{'f', 'r', 'a', 'm'};
  for (const Bytes& f : frames) {
    const Bytes c = Chunk("icon", f);
    list.insert(list.end(), c.begin(), c.end());
  }
  return Chunk("LIST", list);
}

TEST(AniFile, WrittenAnimationReadsBack) {
  const Bytes a = Cursor({32, 48}, {47, 0}), b = Cursor({32, 48}, {0, 47});
  for (const bool sameRates : {true, false}) {
    SCOPED_TRACE(sameRates ? "one rate" : "a rate a frame");
    const std::vector<std::uint32_t> rates =
        sameRates ? std::vector<std::uint32_t>{7, 7, 7} : std::vector<std::uint32_t>{7, 1, 30};
    const Bytes file = AniFileBytes(std::vector<Bytes>{a, b, a}, rates);
    const AniFile ani = ReadAni(file);
    EXPECT_EQ(ani.header.nFrames, 3u);
    EXPECT_EQ(ani.header.nSteps, 3u);
    EXPECT_EQ(ani.header.bfAttributes, ani::kIconFrames);
    EXPECT_EQ(ani.rates.empty(), sameRates);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_EQ(ani.StepRate(s), rates[s]);
      EXPECT_EQ(ani.StepFrame(s), s);
    }
    ASSERT_EQ(ani.frames.size(), 3u);
    EXPECT_EQ(ani.frames[1].hotspots, (std::vector<ico::Hotspot>{{0, 31}, {0, 47}}));
    EXPECT_EQ(ani.frames[2].hotspots, (std::vector<ico::Hotspot>{{31, 0}, {47, 0}}));
    // Each frame is the whole cursor file, byte for byte.
    const auto [offset, size] = ani.frameRanges[1];
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + size)),
              b);
    EXPECT_TRUE(CheckAniFile(file).empty());
  }
}

TEST(AniFile, SequenceRatesAndInfoAreRead) {
  const Bytes f = Cursor({32}, {3, 4});
  Bytes info{'I', 'N', 'F', 'O'};
  for (const Bytes& c : {Chunk("INAM", {'B', 'u', 's', 'y', 0}), Chunk("IART", {'M', 'e', 0})})
    info.insert(info.end(), c.begin(), c.end());
  const Bytes file = Acon({Chunk("LIST", info), Chunk("anih", Anih(2, 4, 9, 3)),
                           Chunk("rate", Numbers({1, 2, 3, 4})), Chunk("seq ", Numbers({1, 0, 1, 1})),
                           Fram({f, f})});
  const AniFile ani = ReadAni(file);
  EXPECT_EQ(ani.title, "Busy");
  EXPECT_EQ(ani.artist, "Me");
  EXPECT_EQ(ani.StepFrame(0), 1u);
  EXPECT_EQ(ani.StepFrame(1), 0u);
  EXPECT_EQ(ani.StepRate(3), 4u);
}

TEST(AniFile, BrokenAnimationsAreRefusedWithOneLine) {
  const Bytes f32 = Cursor({32}, {3, 4}), f48 = Cursor({48}, {3, 4});
  // The same image as an icon file: type 1, and planes and bit count where the hotspot was.
  Bytes icon32 = f32;
  icon32[2] = 1;
  icon32[6 + 4] = 1;
  icon32[6 + 6] = 32;
  Bytes shortRiff = Acon({Chunk("anih", Anih(1, 1)), Fram({f32})});
  shortRiff[4] = static_cast<std::uint8_t>(shortRiff[4] + 2);  // claims 2 bytes the file lacks
  Bytes overrun = Acon({Chunk("anih", Anih(1, 1)), Fram({f32})});
  overrun[18] = 1;  // the anih chunk claims 65572 bytes, past the form's end
  // The frame's chunk claims 2 bytes more than its list holds: into what follows the list.
  Bytes overlap = Acon({Chunk("anih", Anih(1, 1)), Fram({f32}), Chunk("rate", Numbers({1}))});
  overlap[12 + 8 + 36 + 12 + 4] = static_cast<std::uint8_t>(overlap[12 + 8 + 36 + 12 + 4] + 2);
  Bytes badHotspot = f32;
  badHotspot[6 + 4] = 32;
  Bytes manyFrames = Acon({Chunk("anih", Anih(10'001, 10'001)), Fram({f32})});
  // A frame of 2000 entries that all name one 128-pixel block: 135 MB of images from 100 KB.
  const Bytes shared = SharedBlockCursor(128, 2000);
  // Frames of 300 images of 256 pixels each: 39 megapixels to draw from two small frames.
  const Bytes wide = SharedBlockCursor(256, 300);
  struct Case {
    const char* name;
    Bytes file;
    std::string says;
  };
  const Case cases[] = {
      {"RIFF size past the end", shortRiff, "its RIFF header claims"},
      {"chunk past the form", overrun, "chunk 'anih' at offset 12 claims 65572 bytes, but"},
      {"chunk past its list", overlap, "chunk 'icon' at offset 68 claims 4288 bytes, but the 'fram' list has 4286 left"},
      {"no anih", Acon({Fram({f32})}), "no 'anih' header"},
      {"anih of 32 bytes", Acon({Chunk("anih", Bytes(32, 0)), Fram({f32})}), "is 32 bytes, not 36"},
      {"cbSize wrong", Acon({Chunk("anih", Anih(1, 1, 6, 1, 40)), Fram({f32})}), "not 36"},
      {"raw frames", Acon({Chunk("anih", Anih(1, 1, 6, 0)), Fram({f32})}), "raw bitmaps"},
      {"no fram", Acon({Chunk("anih", Anih(1, 1))}), "no 'fram' list"},
      {"fewer frames than counted", Acon({Chunk("anih", Anih(3, 3)), Fram({f32, f32})}),
       "counts 3 frames, but its 'fram' list holds 2"},
      {"more frames than counted", Acon({Chunk("anih", Anih(1, 1)), Fram({f32, f32})}),
       "more frames than the 1"},
      {"steps without seq", Acon({Chunk("anih", Anih(2, 3)), Fram({f32, f32})}),
       "3 steps for 2 frames"},
      {"seq shorter than steps",
       Acon({Chunk("anih", Anih(2, 3)), Chunk("seq ", Numbers({0, 1})), Fram({f32, f32})}),
       "'seq ' chunk holds 2 entries, but its header counts 3 steps"},
      {"rate longer than steps",
       Acon({Chunk("anih", Anih(2, 2)), Chunk("rate", Numbers({1, 2, 3})), Fram({f32, f32})}),
       "'rate' chunk holds 3 entries"},
      {"seq names a missing frame",
       Acon({Chunk("anih", Anih(2, 2)), Chunk("seq ", Numbers({0, 2})), Fram({f32, f32})}),
       "step 2 of its 'seq ' chunk names frame 2, but the frames are numbered 0 to 1"},
      {"frames of different sizes", Acon({Chunk("anih", Anih(2, 2)), Fram({f32, f48})}),
       "frame 2 measures 48 x 48, but frame 1 measures 32 x 32"},
      {"hotspot outside", Acon({Chunk("anih", Anih(1, 1)), Fram({badHotspot})}),
       "frame 1: image 1 has its hotspot at 32,4"},
      {"frame not a cursor", Acon({Chunk("anih", Anih(1, 1)), Fram({Bytes(40, 7)})}),
       "frame 1: it is neither a cursor nor an icon file"},
      {"over 10000 frames", manyFrames, "at most 10000"},
      {"images beyond the bound", Acon({Chunk("anih", Anih(2, 2)), Fram({shared, shared})}),
       "its frames' images together come to more than 256 MB"},
      {"images beyond the drawing bound", Acon({Chunk("anih", Anih(2, 2)), Fram({wide, wide})}),
       "its frames' images declare more than 32 megapixels together"},
      {"two seq chunks",
       Acon({Chunk("anih", Anih(1, 1)), Chunk("seq ", Numbers({0})), Chunk("seq ", Numbers({0})),
             Fram({f32})}),
       "two 'seq ' chunks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = RefusalOf([&] { ReadAni(c.file); });
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    // The checker says the same in its one finding.
    const std::vector<IconFinding> findings = CheckAniFile(c.file);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text, why);
  }
  // An icon file as a frame is allowed, and its faults reach the checker frame by frame.
  Bytes icon = icon32;
  icon[6 + 3] = 9;  // the entry's reserved byte
  const Bytes mixed = Acon({Chunk("anih", Anih(2, 2)), Fram({f32, icon})});
  EXPECT_EQ(ReadAni(mixed).frames[1].format, IconFormat::Ico);
  const std::vector<IconFinding> findings = CheckAniFile(mixed);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].text, "frame 2: image 1: its directory entry's reserved byte is 9, not 0");
}

}  // namespace

namespace {

// Entries that all name one block, as a hostile file has them by the thousand: each later image
// is reported against the first, in directory order, once.
TEST(CursorFile, SharedBlocksAreReportedAgainstTheFirstImage) {
  const Bytes one = Cursor({16}, {0, 0});
  Bytes file = IcoHeader(0, 2, 3, {});
  for (int k = 0; k < 3; ++k) {
    file.insert(file.end(), one.begin() + 6, one.begin() + 18);
    Put32(file, 6 + 16 * 3);
  }
  file.insert(file.end(), one.begin() + 22, one.end());
  std::vector<std::string> lines;
  for (const IconFinding& f : CheckIconFile(file))
    lines.push_back(std::to_string(f.image) + ": " + f.text);
  const std::vector<std::string> expected{
      "2: it has the same size and bits a pixel as image 1; readers show only one of them",
      "2: its data overlaps the data of image 1",
      "3: it has the same size and bits a pixel as image 1; readers show only one of them",
      "3: its data overlaps the data of image 1",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
