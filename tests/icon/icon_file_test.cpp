// The ICO file format: block rules, the file check, loading and saving.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/icon/icon_test_util.h"

using namespace icontest;

namespace {

// RowBytes takes bits per row and rounds up to whole 32-bit words: 33 bits need two words, 8
// bytes; 1 bit still takes 4; 0 stays 0; 384 bits are exactly 12 words, 48 bytes.
TEST(IconBlockRules, RowBytesColourTableAndBitsOffset) {
  const std::pair<std::int64_t, std::int64_t> rows[] = {{16, 4},   {32, 4}, {48, 8}, {128, 16},
                                                        {384, 48}, {1, 4},  {33, 8}, {0, 0}};
  for (auto [bits, bytes] : rows) EXPECT_EQ(RowBytes(bits), bytes) << bits;

  struct Case {
    std::uint16_t bits;
    std::uint32_t clrUsed;
    std::int64_t table;
  };
  // A nonzero biClrUsed is taken as it stands. Otherwise the table has 2^bits entries for 1, 4 and
  // 8 bits and none for 24 or 32. BitsOffset adds 4 bytes per entry to the 40-byte header, so 8
  // bits with no biClrUsed give 40 + 1024 = 1064.
  for (const Case c : {Case{1, 0, 2}, Case{4, 0, 16}, Case{8, 0, 256}, Case{24, 0, 0},
                       Case{32, 0, 0}, Case{8, 7, 7}, Case{24, 3, 3}}) {
    BitmapInfoHeader h;
    h.biBitCount = c.bits;
    h.biClrUsed = c.clrUsed;
    EXPECT_EQ(ColourTableCount(h), c.table) << c.bits << "/" << c.clrUsed;
    EXPECT_EQ(BitsOffset(h), 40 + 4 * c.table);
  }
}

// 32 x 32 at 16 colours: the whole 766-byte file, byte for byte.
TEST(IconSave, SingleSixteenColourImageIsTheExpected766Bytes) {
  cFileIcon icon;
  icon.AddImage(32, 32, 16);
  // The block of 744 bytes is 40 of header + 16 × 4 of colour table + 32 rows × 16 bytes of 4-bit
  // colour + 32 rows × 4 bytes of mask. It starts at 22, right after the one-entry directory, and
  // 22 + 744 = 766.
  Bytes expected = IcoHeader(0, 1, 1, {{32, 32, 16, 0, 1, 4, 744, 22}});
  // The height of 64 covers the colour bits and the mask stacked together, twice the icon's 32.
  const Bytes header = BitmapHeader(32, 64, 4);
  expected.insert(expected.end(), header.begin(), header.end());
  expected.resize(766, 0);  // colour table, colour bits and mask all zero
  EXPECT_EQ(icon.IconFileBytes(), expected);

  ScratchFolder dir;
  ASSERT_TRUE(icon.SaveIcon((dir / "one.ico").string()));
  EXPECT_EQ(ReadFile(dir / "one.ico"), expected);
  EXPECT_EQ(icon.Filename(), (dir / "one.ico").string());
}

TEST(IconFileCheck, AcceptsAndRefusesAsTheRulesSay) {
  ScratchFolder dir;
  // Sixteen pixels square, 40 bytes at offset 22: the entry used wherever only the header and
  // count are on trial.
  const RawEntry plain{16, 16, 0, 0, 1, 4, 40, 22};
  auto many = [&](int count) {
    return std::vector<RawEntry>(static_cast<std::size_t>(count), plain);
  };
  auto padded = [](Bytes b, std::size_t size) {
    b.resize(std::max(b.size(), size), 0);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool expected;
  };
  const Case cases[] = {
      {"count 256", padded(IcoHeader(0, 1, 256, many(256)), 6 + 16 * 256 + 100), true},
      {"count 257", padded(IcoHeader(0, 1, 257, many(257)), 6 + 16 * 257 + 100), false},
      {"count 0", IcoHeader(0, 1, 0, {}), false},
      {"count negative", padded(IcoHeader(0, 1, 0x8001, {}), 200), false},
      {"reserved set", padded(IcoHeader(1, 1, 1, {plain}), 100), false},
      {"cursor type", padded(IcoHeader(0, 2, 1, {plain}), 100), false},
      {"short header", Bytes{0, 0, 1, 0}, false},
      {"short directory", IcoHeader(0, 1, 2, {plain}), false},
      // Width 0: no further test, even with size and offset far beyond the end.
      {"width 0 beyond end", IcoHeader(0, 1, 1, {{0, 16, 0, 0, 1, 4, 100000, 100000}}), true},
      {"height 0 beyond end", IcoHeader(0, 1, 1, {{16, 0, 0, 0, 1, 4, 100000, 100000}}), true},
      // File of 22 bytes: both at or beyond the end refuses; only one of the two accepts.
      {"size and offset at end", IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 22, 22}}), false},
      {"only size beyond", IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 5000, 20}}), true},
      {"only offset beyond", IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 20, 5000}}), true},
      {"small size and offset", IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 16, 16}}), true},
  };
  cFileIcon icon;
  for (const auto& c : cases) {
    const auto path = dir / "check.ico";
    WriteFile(path, c.bytes);
    EXPECT_EQ(icon.IsAnIconFile(path.string()), c.expected) << c.name;
    // The check on bytes in memory gives the same verdict as the check on the file.
    EXPECT_EQ(icon.IsAnIconData(c.bytes), c.expected) << c.name;
  }
  EXPECT_FALSE(icon.IsAnIconFile((dir / "missing.ico").string()));
  EXPECT_FALSE(icon.IsAnIconFile(dir.Path().string())) << "a folder";
  EXPECT_FALSE(icon.IsAnIconFile(""));
  EXPECT_EQ(icon.ImageCount(), 0) << "the check does not load";
}

TEST(IconLoad, MissingFileReturnsFalseAndLeavesTheObjectEmpty) {
  ScratchFolder dir;
  cFileIcon icon;
  icon.AddImage(16, 16, 2);
  const auto path = (dir / "missing.ico").string();
  // A file that cannot be opened gives false instead of raising. The images and the header are
  // still cleared (idType back to 0), and the path is still taken as Filename.
  EXPECT_FALSE(icon.LoadIcon(path));
  EXPECT_EQ(icon.ImageCount(), 0);
  EXPECT_EQ(icon.Header().idType, 0);
  EXPECT_EQ(icon.Filename(), path);
  EXPECT_FALSE(icon.LoadIcon(dir.Path().string())) << "a folder cannot be opened as a file";
}

// Checks run in order: reserved, type, count, directory length, then each block. Missing bytes
// read as zero. An empty file therefore passes the reserved test and fails on type 0, and {0, 0,
// 1} has type 1 but a count of 0.
TEST(IconLoad, EveryFailureRaisesItsReasonAndEmptiesTheObject) {
  const RawEntry entry{16, 16, 0, 0, 1, 4, 10, 22};
  auto withBlock = [](Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, 0xAB);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
  };
  const std::string text = "Hello, icon\n";
  // In "block past end", 10 bytes at 22 need 32 but the file has 31. In "short directory", two
  // entries need 38 bytes but the file has 37. In "second block bad", the second block ends at 45
  // in a 44-byte file, although the first block fits.
  const Case cases[] = {
      {"text file", Bytes(text.begin(), text.end()),
       "File is not icon type (reserved member is 0)"},
      {"reserved 0, type text", Bytes{0, 0, 'a', 'b', 1, 0},
       "File is not icon type (idType <> IMAGE_ICON)"},
      {"cursor", IcoHeader(0, 2, 1, {entry}), "File is not icon type (idType <> IMAGE_ICON)"},
      {"empty file", Bytes{}, "File is not icon type (idType <> IMAGE_ICON)"},
      {"three bytes", Bytes{0, 0, 1}, "Icon contains no images."},
      {"count 0", IcoHeader(0, 1, 0, {}), "Icon contains no images."},
      {"count missing", Bytes{0, 0, 1, 0}, "Icon contains no images."},
      // The stored count is unsigned: 32,768 and 40,000 are far too many images, not none.
      {"count 32768", IcoHeader(0, 1, 0x8000, {}), "Icon Directory Array is Corrupt."},
      {"count 40000", withBlock(IcoHeader(0, 1, 40'000, {entry}), 40),
       "Icon Directory Array is Corrupt."},
      {"short directory", withBlock(IcoHeader(0, 1, 2, {entry}), 15),
       "Icon Directory Array is Corrupt."},
      {"block past end", withBlock(IcoHeader(0, 1, 1, {entry}), 9),
       "Icon Images Array is Corrupt."},
      {"negative size", withBlock(IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, -1, 22}}), 40),
       "Icon Images Array is Corrupt."},
      {"huge size", withBlock(IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 0x7FFFFFFF, 22}}), 40),
       "Icon Images Array is Corrupt."},
      {"offset past end", withBlock(IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 1, 1000}}), 40),
       "Icon Images Array is Corrupt."},
      {"negative offset", withBlock(IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 4, 1, -4}}), 40),
       "Icon Images Array is Corrupt."},
      {"second block bad",
       withBlock(IcoHeader(0, 1, 2, {{16, 16, 0, 0, 1, 4, 4, 38}, {16, 16, 0, 0, 1, 4, 4, 41}}), 6),
       "Icon Images Array is Corrupt."},
  };
  ScratchFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = (dir / "bad.ico").string();
    WriteFile(path, c.bytes);
    cFileIcon icon;
    icon.AddImage(16, 16, 16);
    ExpectClassError([&] { icon.LoadIcon(path); }, kLoadFailed, "Failed to load icon: " + c.reason);
    EXPECT_EQ(icon.ImageCount(), 0);
    // Even with no images the file bytes keep the 6-byte header.
    EXPECT_TRUE(icon.IconFileBytes().size() == 6) << "no entries or blocks left";
    EXPECT_EQ(icon.Filename(), path);
    // The memory path fails the same way.
    cFileIcon memory;
    ExpectClassError([&] { memory.LoadIconFromMemory(c.bytes); }, kLoadFailed,
                     "Failed to load icon: " + c.reason);
  }
}

TEST(IconLoad, TakesFieldsAsReadAndCountsAboveTheFileCheckLimit) {
  // 300 empty images: too many for the file check, fine for the loader.
  std::vector<RawEntry> entries(300, RawEntry{16, 16, 0, 0, 1, 4, 0, 4806});
  const Bytes bytes = IcoHeader(0, 1, 300, entries);
  cFileIcon icon;
  EXPECT_FALSE(icon.IsAnIconData(bytes));
  icon.LoadIconFromMemory(bytes);
  EXPECT_EQ(icon.ImageCount(), 300);
  EXPECT_EQ(icon.ImageSize(300), 0);
  EXPECT_EQ(icon.DirEntry(300).dwImageOffset, 4806);
}

// Blocks with gaps and out of order load as read and save back to back.
TEST(IconSave, GapsBetweenBlocksAreClosedAndOffsetsMatch) {
  // The first entry's 3 bytes lie at 60 and the second's 2 bytes at 40, with 0xEE filling every
  // gap. Loading keeps those offsets.
  Bytes file = IcoHeader(0, 1, 2, {{16, 16, 0, 0, 1, 4, 3, 60}, {8, 8, 0, 0, 1, 1, 2, 40}});
  file.resize(70, 0xEE);
  file[40] = 'b', file[41] = 'B';
  file[60] = 'a', file[61] = 'A', file[62] = 'a';
  ScratchFolder dir;
  WriteFile(dir / "gaps.ico", file);
  cFileIcon icon;
  ASSERT_TRUE(icon.LoadIcon((dir / "gaps.ico").string()));
  EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 60);
  EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 40);
  ASSERT_TRUE(icon.SaveIcon((dir / "closed.ico").string()));
  // The save writes blocks in entry order right after the 38-byte directory, so the second block
  // starts at 38 + 3 = 41. The gap bytes are dropped, and the object's own entries take the new
  // offsets.
  Bytes expected = IcoHeader(0, 1, 2, {{16, 16, 0, 0, 1, 4, 3, 38}, {8, 8, 0, 0, 1, 1, 2, 41}});
  expected.insert(expected.end(), {'a', 'A', 'a', 'b', 'B'});
  EXPECT_EQ(ReadFile(dir / "closed.ico"), expected);
  EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 38);
  EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 41);
  cFileIcon again;
  ASSERT_TRUE(again.LoadIcon((dir / "closed.ico").string()));
  EXPECT_EQ(std::vector<std::uint8_t>(again.ImageData(1).begin(), again.ImageData(1).end()),
            (Bytes{'a', 'A', 'a'}));
}

TEST(IconSave, NamingRules) {
  ScratchFolder dir;
  cFileIcon icon;
  // With no name given and none held, the name check fires before the check for images.
  ExpectClassError([&] { icon.SaveIcon(); }, static_cast<std::int32_t>(0x8004041B),
                   "No filename specified.");
  ExpectClassError([&] { icon.SaveIcon((dir / "none.ico").string()); },
                   static_cast<std::int32_t>(0x8004041C), "Icon contains no images.");
  // A save refused for lack of images leaves Filename unset and creates no file.
  EXPECT_EQ(icon.Filename(), "") << "no images: the name is not taken";
  EXPECT_FALSE(std::filesystem::exists(dir / "none.ico"));

  icon.AddImage(16, 16, 2);
  ASSERT_TRUE(icon.SaveIcon((dir / "a.ico").string()));
  icon.AddImage(32, 32, 2);
  ASSERT_TRUE(icon.SaveIcon()) << "an empty name writes to the current Filename";
  cFileIcon reread;
  ASSERT_TRUE(reread.LoadIcon((dir / "a.ico").string()));
  EXPECT_EQ(reread.ImageCount(), 2);
  // Only a.ico is in the folder, so the save leaves nothing else beside its target.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.ico"}) << "nothing left beside it";
}

TEST(IconSave, UnwritableTargetsRaiseAndKeepTheNewName) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "folder");
  WriteFile(dir / "readonly.ico", {'o', 'l', 'd'});
  ASSERT_EQ(::chmod((dir / "readonly.ico").c_str(), 0444), 0);
  // Each error carries the system's own reason, so a caller can say why without asking again.
  const struct {
    std::string target;
    int systemError;
  } cases[] = {{(dir / "no" / "such" / "x.ico").string(), ENOENT},
               {(dir / "folder").string(), EISDIR},
               {(dir / "readonly.ico").string(), EACCES}};
  for (const auto& [target, systemError] : cases) {
    SCOPED_TRACE(target);
    cFileIcon icon;
    icon.AddImage(16, 16, 2);
    // These failures share the no-images number but carry their own description. Unlike that case,
    // the target becomes Filename even though nothing is written.
    ExpectClassError([&] { icon.SaveIcon(target); }, static_cast<std::int32_t>(0x8004041C),
                     "Couldn't open file for writing.");
    try {
      icon.SaveIcon(target);
    } catch (const ClassError& e) {
      EXPECT_EQ(e.SystemError(), systemError) << std::strerror(e.SystemError());
    }
    EXPECT_EQ(icon.Filename(), target);
  }
  // Every target is left as it was: the folder is still a folder and the read-only file still
  // holds "old".
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_EQ(ReadFile(dir / "readonly.ico"), (Bytes{'o', 'l', 'd'}));
  auto names = dir.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "readonly.ico"}));
}

// A write that fails part way leaves the old file exactly as it was and no partial file.
TEST(IconSave, FailedWriteKeepsTheOldFile) {
  ScratchFolder dir;
  const auto path = dir / "keep.ico";
  const Bytes old = {'o', 'l', 'd'};
  WriteFile(path, old);

  cFileIcon icon;
  // 3752 = 40 of header + 256 × 4 of table + 48 rows × 48 bytes of 8-bit colour + 48 rows × 8
  // bytes of mask.
  icon.AddImage(48, 48, 256);  // 3752 bytes of block
  // Limit the size of files this process may write, so the write falls short.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 1000 bytes is well below the 6 + 16 + 3752 the save needs.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    icon.SaveIcon(path.string());
  } catch (const ClassError& e) {
    raised = true;
    EXPECT_EQ(e.Number(), static_cast<std::int32_t>(0x8004041D));
    EXPECT_EQ(e.Description(), "General failure writing icon.");
    EXPECT_EQ(e.SystemError(), EFBIG) << std::strerror(e.SystemError());
  }
  // The limit and the signal are restored before any ASSERT could leave the test early.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.ico"});

  // Without the limit the same save replaces it, keeping the file's permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The failed save already took the path as Filename, so a save with no name writes there.
  ASSERT_TRUE(icon.SaveIcon());
  EXPECT_EQ(ReadFile(path).size(), 6u + 16u + 3752u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IconSave, ThroughASymbolicLinkReplacesTheFileItPointsTo) {
  ScratchFolder dir;
  WriteFile(dir / "real.ico", {'x'});
  std::filesystem::create_symlink("real.ico", dir / "link.ico");
  cFileIcon icon;
  icon.AddImage(16, 16, 2);
  ASSERT_TRUE(icon.SaveIcon((dir / "link.ico").string()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ico"));
  // 176 = 40 of header + 2 × 4 of table + 16 rows × 4 bytes of 1-bit colour + 16 rows × 4 bytes of
  // mask. The link stays a link, and the file it names gets the bytes.
  EXPECT_EQ(ReadFile(dir / "real.ico").size(), 6u + 16u + 176u);
}

// Real icons: they pass the check, load, and save again byte for byte. The icons of the icons/
// folder end in zero padding after their last block, which belongs to no image and is not saved;
// the expected icons of the executables/ folder have none.
TEST(IconFixtures, LoadAndSaveAgainByteForByte) {
  ScratchFolder dir;
  auto icons = FixtureIcons();
  ASSERT_EQ(icons.size(), 2u);
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(BRX_FIXTURES) + "/executables")) {
    if (e.path().string().ends_with(".expected.ico")) icons.push_back(e.path());
  }
  ASSERT_EQ(icons.size(), 4u);
  for (const auto& path : icons) {
    SCOPED_TRACE(path.filename().string());
    const Bytes original = ReadFile(path);
    cFileIcon icon;
    EXPECT_TRUE(icon.IsAnIconFile(path.string()));
    ASSERT_TRUE(icon.LoadIcon(path.string()));
    const IconDirEntry& last = icon.DirEntry(icon.ImageCount());
    // end is where the last entry's block ends. Everything after it must be zero, and none of it
    // is kept by the load or the save.
    const auto end = static_cast<std::size_t>(last.dwImageOffset + last.dwBytesInRes);
    ASSERT_LE(end, original.size());
    EXPECT_TRUE(std::all_of(original.begin() + static_cast<std::ptrdiff_t>(end), original.end(),
                            [](std::uint8_t b) { return b == 0; }));
    const Bytes blocks(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_EQ(icon.IconFileBytes(), blocks);
    const auto copy = dir / path.filename();
    ASSERT_TRUE(icon.SaveIcon(copy.string()));
    EXPECT_EQ(ReadFile(copy), blocks);
    // A clone saves the same bytes and shares nothing with the original.
    cFileIcon clone;
    icon.CloneTo(clone);
    EXPECT_EQ(clone.Filename(), icon.Filename());
    const std::int32_t count = icon.ImageCount();
    // Removing an image from the original leaves the clone's count and bytes untouched, so the
    // clone holds its own copy of the images.
    icon.RemoveImage(1);
    EXPECT_EQ(clone.ImageCount(), count);
    EXPECT_EQ(clone.IconFileBytes(), blocks);
  }
}

}  // namespace
