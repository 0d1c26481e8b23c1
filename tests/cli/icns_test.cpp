// macOS icons (.icns) through brennixico-cli: what convert writes is read with the same pixels by
// icnsutils (icns2png) and Pillow, what png2icns writes (RLE entries, JPEG 2000) is read by us
// with its sources' pixels, and damaged files are refused with one line.
#include <QImage>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/cli/cli_test_util.h"

namespace fs = std::filesystem;
using clitest::Cli;
using clitest::Contains;

namespace {

// A picture of `side` pixels with opaque, half-transparent and clear parts and colour all over.
std::string Picture(const ScratchFolder& dir, int side, const std::string& name) {
  // Each pixel is measured from its centre, so for side 300 pixel 0 gives dx = 0.5/300 − 0.5 ≈
  // −0.498, and the squared distance r sets the alpha: below 0.12 it is opaque, below 0.2 it is
  // 120, and beyond that it is clear. Red grows with x, green grows with y, and blue stays at 90.
  QImage image(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = (x + 0.5) / side - 0.5, dy = (y + 0.5) / side - 0.5;
      const double r = dx * dx + dy * dy;
      const int alpha = r < 0.12 ? 255 : r < 0.2 ? 120 : 0;
      // Integer division keeps each channel under 256. For side 16, x = 15 gives red 15 × 255 / 16
      // = 239.
      image.setPixel(x, y, qRgba(x * 255 / side, y * 255 / side, 90, alpha));
    }
  const std::string path = dir / name;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that return
  // void.
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

// Entry numbers by type, as info lists them.
std::map<std::string, int> EntryNumbers(const std::string& icns) {
  // A line such as "3: type=is32 …" gives numbers["is32"] = 3. The 7 skips the characters of ":
  // type=", and the next four are the type code. Lines without ": type=" are ignored, and a type
  // listed twice keeps its last number.
  const ProcessResult info = Cli({"info", icns});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  std::map<std::string, int> numbers;
  std::istringstream lines(info.out);
  for (std::string line; std::getline(lines, line);) {
    const auto type = line.find(": type=");
    if (type != std::string::npos)
      numbers[line.substr(type + 7, 4)] = std::stoi(line.substr(0, type));
  }
  return numbers;
}

// Renders the entry numbered as info numbers it and reads the PNG back through Pillow, so both
// sides of each comparison go through the same reader. Each entry number has its own file name,
// and a repeated call writes over it.
RgbaImage OurEntry(const std::string& icns, int entry, const ScratchFolder& dir) {
  const std::string out = dir / ("ours_" + std::to_string(entry) + ".png");
  const ProcessResult run = Cli({"render", icns, "-i", std::to_string(entry), "-o", out});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadWithPillow(out);
}

TEST(IcnsConvert, IndependentReadersSeeWhatWeWrote) {
  ScratchFolder dir;
  const std::string icns = dir / "logo.icns";
  const ProcessResult made = Cli({"convert", Picture(dir, 300, "logo.png"), "-o", icns});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, int> entry = EntryNumbers(icns);
  // The map is keyed by type, so 15 means 15 distinct type codes; a type written twice would lower
  // the count.
  ASSERT_EQ(entry.size(), 15u);

  // icnsutils lists the entries it knows with their sizes, and extracts them.
  const ProcessResult listed = RunProcess({"/usr/bin/icns2png", "-l", icns});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  for (const std::string line : {"'is32' 16x16 32-bit icon", "'s8mk' 16x16 8-bit mask",
                                 "'il32' 32x32 32-bit icon", "'l8mk' 32x32 8-bit mask",
                                 "'ic08' 256x256 32-bit icon", "'ic09' 512x512 32-bit icon",
                                 "'ic10' 1024x1024 32-bit icon"})
    EXPECT_TRUE(Contains(listed.out, line)) << line << "\n" << listed.out;
  // The extracted PNGs are looked for in this folder, so icns2png is run with it as its second
  // argument.
  const ScratchFolder extracted;
  const ProcessResult x = RunProcess({"/usr/bin/icns2png", "-x", icns}, extracted.Path());
  ASSERT_EQ(x.exitCode, 0) << x.err;
  for (const auto& [type, side] : std::vector<std::pair<std::string, int>>{
           {"is32", 16}, {"il32", 32}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}}) {
    // icns2png names each extracted colour entry after the icon, its size and its depth. For ic08
    // that is logo_256x256x32.png.
    const std::string name = "logo_" + std::to_string(side) + "x" + std::to_string(side) + "x32.png";
    ExpectSameImage(OurEntry(icns, entry.at(type), dir),
                    ReadWithPillow(extracted / name), "icns2png " + type);
  }

  // Pillow reads every size, @2x included.
  const char* script =
      "import sys\n"
      "from PIL import Image, IcnsImagePlugin\n"
      "im = Image.open(sys.argv[1])\n"
      "for w, h, scale in IcnsImagePlugin.IcnsFile(open(sys.argv[1], 'rb')).itersizes():\n"
      "    im.size = (w, h, scale)\n"
      "    im.load()\n"
      "    im.save('%s/%d_%d.png' % (sys.argv[2], w, scale))\n"
      "    print(w, scale)\n";
  // The script selects each (width, height, scale) that Pillow finds, saves it as
  // folder/width_scale.png and prints "width scale".
  const ProcessResult pillow =
      RunProcess({"/usr/bin/python3", "-c", script, icns, dir.Path().string()});
  ASSERT_EQ(pillow.exitCode, 0) << pillow.err;
  // Names use the point size and the scale, so ic10, which holds 1024 pixels, is "512_2", and ic11
  // is "16_2".
  const std::map<std::string, std::string> pillowName = {
      {"icp4", "16_1"}, {"ic11", "16_2"}, {"icp5", "32_1"},   {"ic12", "32_2"},
      {"icp6", "64_1"}, {"ic07", "128_1"}, {"ic13", "128_2"}, {"ic08", "256_1"},
      {"ic14", "256_2"}, {"ic09", "512_1"}, {"ic10", "512_2"}};
  for (const auto& [type, name] : pillowName) {
    // Turns "16_2" into the printed "16 2", so every size must have been listed by Pillow.
    EXPECT_TRUE(Contains(pillow.out, name.substr(0, name.find('_')) + " " + name.substr(name.find('_') + 1)))
        << type << "\n" << pillow.out;
    ExpectSameImage(OurEntry(icns, entry.at(type), dir), ReadWithPillow(dir / (name + ".png")),
                    "Pillow " + type);
  }
  // check prints exactly one line, with nothing to report.
  EXPECT_EQ(Cli({"check", icns}).out, icns + ": sound\n");
}

TEST(IcnsRead, FilesOfAnotherWriterKeepTheirPixels) {
  // png2icns stores 16 to 128 as RLE colour with masks, 256 and 512 as JPEG 2000.
  ScratchFolder dir;
  // png2icns takes the output file first and then the pictures to store.
  std::vector<std::string> args = {"/usr/bin/png2icns", dir / "theirs.icns"};
  const std::vector<int> sides = {16, 32, 48, 128, 256, 512};
  for (int side : sides) args.push_back(Picture(dir, side, "p" + std::to_string(side) + ".png"));
  const ProcessResult made = RunProcess(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string icns = dir / "theirs.icns";
  const ProcessResult info = Cli({"info", icns});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // The 128-pixel picture must have become an RLE it32 with its own t8mk mask, so the RLE decoder
  // is really exercised.
  EXPECT_TRUE(Contains(info.out, "type=it32 width=128 height=128 data=rle mask=t8mk")) << info.out;
  EXPECT_TRUE(Contains(info.out, "type=ic09 width=512 height=512 data=jpeg2000")) << info.out;
  // The trailing slash names a folder that receives one PNG per image.
  const ProcessResult all = Cli({"render", icns, "--all", "-o", dir / "all/"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const std::map<std::string, int> entry = EntryNumbers(icns);
  const std::map<int, std::string> typeOf = {{16, "is32"},  {32, "il32"},  {48, "ih32"},
                                             {128, "it32"}, {256, "ic08"}, {512, "ic09"}};
  // Entry numbers are padded to the width of the entry count, so the names sort in order.
  const std::size_t width = std::to_string(entry.size()).size();
  for (int side : sides) {
    const std::string s = std::to_string(side);
    std::string number = std::to_string(entry.at(typeOf.at(side)));
    number.insert(0, width - number.size(), '0');
    const std::string ours =
        dir / "all" / ("theirs_" + number + "_" + s + "x" + s + "_32bit.png");
    // The drawing is compared with the very PNG that png2icns was given.
    ExpectSameImage(ReadWithPillow(ours), ReadWithPillow(dir / ("p" + s + ".png")), typeOf.at(side));
  }
  EXPECT_EQ(Cli({"check", icns}).out, icns + ": sound\n");
}

TEST(IcnsRead, TheOldestEntriesKeepIcnsutilsColours) {
  // 1-bit entries with their masks (a disc), every index of the 256 system colours, and the
  // sixteen, as the oldest files hold them.
  const auto entry = [](Bytes& file, const std::string& type, const Bytes& data) {
    file.insert(file.end(), type.begin(), type.end());
    const auto length = static_cast<std::uint32_t>(data.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), data.begin(), data.end());
  };
  Bytes icn, icl8, ics, ics4;
  // ICN# is 32×32 at one bit, so 4 bytes a row and 128 bytes in all. The mask's 128 bytes follow.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 4; ++x) icn.push_back(static_cast<std::uint8_t>(y * 7 + x));
  Bytes disc(128, 0);
  // A pixel is set when its centre lies within radius 15 (15² = 225) of the middle. Bits run from
  // the high end, so x = 10, y = 16 sets 0x20 in byte 16 × 4 + 1 = 65.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if ((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) < 225)
        disc[static_cast<std::size_t>(y * 4 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  icn.insert(icn.end(), disc.begin(), disc.end());
  // One byte a pixel for 32×32; the cast wraps, so each index 0–255 appears four times.
  for (int i = 0; i < 1024; ++i) icl8.push_back(static_cast<std::uint8_t>(i));
  // ics# is 16×16 at one bit, 2 bytes a row. Its 32-byte mask is all ones, so every pixel is
  // opaque.
  for (int i = 0; i < 32; ++i) ics.push_back(static_cast<std::uint8_t>(i * 3));
  ics.insert(ics.end(), 32, 0xFF);
  // Two 4-bit pixels per byte, high nibble first. Pixel p gets p % 16, so each 16-pixel row holds
  // all sixteen colours.
  for (int i = 0; i < 128; ++i) ics4.push_back(static_cast<std::uint8_t>((2 * i) % 16 << 4 | (2 * i + 1) % 16));
  // The file header is "icns" and a big-endian total length, filled in once every entry is
  // written.
  Bytes file = {'i', 'c', 'n', 's', 0, 0, 0, 0};
  entry(file, "ICN#", icn);
  entry(file, "icl8", icl8);
  entry(file, "ics#", ics);
  entry(file, "ics4", ics4);
  // k = 0 shifts by 24, so the most significant byte comes first.
  for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<std::uint8_t>(file.size() >> (24 - 8 * k));
  ScratchFolder dir;
  WriteFile(dir / "classic.icns", file);
  const ScratchFolder extracted;
  ASSERT_EQ(RunProcess({"/usr/bin/icns2png", "-x", dir / "classic.icns"}, extracted.Path()).exitCode, 0);
  // Entry numbers follow the order of writing. The names are the ones icns2png gives, such as
  // classic_32x32x1.png.
  const std::vector<std::pair<int, std::string>> entries = {
      {1, "32x32x1"}, {2, "32x32x8"}, {3, "16x16x1"}, {4, "16x16x4"}};
  for (const auto& [n, name] : entries)
    ExpectSameImage(OurEntry(dir / "classic.icns", n, dir),
                    ReadWithPillow(extracted / ("classic_" + name + ".png")), name);
}

TEST(IcnsRead, TheContentDecidesNotTheName) {
  ScratchFolder dir;
  const std::string named = dir / "really.ico";
  ASSERT_EQ(Cli({"convert", Picture(dir, 64, "p.png"), "-o", dir / "x.icns"}).exitCode, 0);
  fs::copy_file(dir / "x.icns", named);
  const ProcessResult info = Cli({"info", named});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "format: macOS icon (ICNS)")) << info.out;
  // Entry 12 of convert's output is expected to be the 256-pixel one, which shows the file was
  // read as ICNS despite its .ico name.
  EXPECT_EQ(Cli({"render", named, "-i", "12", "-o", dir / "256.png"}).exitCode, 0);
  EXPECT_EQ(ReadWithPillow(dir / "256.png").width, 256);
}

// A file with its dark-mode variant, as macOS's tools write it: the light icon's entries, then
// an entry holding a whole icns file of the dark one. info lists the dark entries after it,
// render draws them, check finds nothing wrong.
TEST(IcnsRead, TheDarkVariantIsListedDrawnAndChecked) {
  ScratchFolder dir;
  ASSERT_EQ(Cli({"convert", Picture(dir, 64, "light.png"), "-o", dir / "light.icns"}).exitCode, 0);
  QImage darkPicture(64, 64, QImage::Format_ARGB32);
  darkPicture.fill(qRgba(20, 30, 200, 255));
  ASSERT_TRUE(darkPicture.save(QString::fromStdString(dir / "dark.png"), "PNG"));
  ASSERT_EQ(Cli({"convert", dir / "dark.png", "-o", dir / "dark.icns"}).exitCode, 0);
  // The light file is taken whole, and the holder entry is appended after its last entry.
  Bytes file = ReadFile(dir / "light.icns");
  const Bytes dark = ReadFile(dir / "dark.icns");
  const std::size_t lightEntries = EntryNumbers(dir / "light.icns").size();
  // The holder's header starts here, so its data, the dark file, start at darkAt + 8, which is the
  // offset info must report.
  const std::size_t darkAt = file.size();
  file.insert(file.end(), {0xFD, 0xD9, 0x2F, 0xA8});
  // The length counts the 8-byte entry header, as in any entry.
  const auto length = static_cast<std::uint32_t>(dark.size() + 8);
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
  file.insert(file.end(), dark.begin(), dark.end());
  // The file header's total length is rewritten in big-endian order so that it covers the appended
  // holder.
  for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<std::uint8_t>(file.size() >> (24 - 8 * k));
  const std::string both = dir / "both.icns";
  WriteFile(both, file);

  const ProcessResult info = Cli({"info", both});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // The holder comes right after the light entries. With 15 of them it is 16.
  const std::string holder = std::to_string(lightEntries + 1);
  // The light entries, the holder, and as many dark ones again, because both files come from
  // 64-pixel pictures through the same convert.
  EXPECT_TRUE(Contains(info.out, "entries: " + std::to_string(2 * lightEntries + 1) + "\n"))
      << info.out;
  EXPECT_TRUE(Contains(info.out, holder + ": type=?\?/? data=icns variant=dark size=" +
                                     std::to_string(dark.size()) +
                                     " offset=" + std::to_string(darkAt + 8) + "\n"))
      << info.out;
  // The dark file's 256-pixel PNG entry, numbered after the holder and marked as in it.
  const int dark256 = EntryNumbers(dir / "dark.icns").at("ic08");
  // Dark entry k is numbered lightEntries + 1 + k. With 15 light entries and ic08 at 12 in the
  // dark file, that is 28.
  const std::string n = std::to_string(lightEntries + 1 + static_cast<std::size_t>(dark256));
  EXPECT_TRUE(Contains(info.out, n + ": type=ic08 width=256 height=256 data=png in=" + holder))
      << info.out;
  EXPECT_TRUE(Contains(Cli({"info", "--json", both}).out,
                       "\"variant\":\"dark\",\"size\":" + std::to_string(dark.size())));

  ASSERT_EQ(Cli({"render", both, "-i", n, "-o", dir / "dark256.png"}).exitCode, 0);
  const RgbaImage drawn = ReadWithPillow(dir / "dark256.png");
  EXPECT_EQ(drawn.width, 256);
  ExpectSameImage(drawn, OurEntry(dir / "dark.icns", dark256, dir), "the dark ic08");
  const ProcessResult all = Cli({"render", "-q", both, "--all", "-o", dir / "all/"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // --all writes colour images only, not masks (types ending in "mk"), once for the light icon and
  // once for the dark one.
  const auto files = std::distance(fs::directory_iterator(dir / "all"), fs::directory_iterator());
  std::size_t lightImages = 0;
  for (const auto& [type, number] : EntryNumbers(dir / "light.icns"))
    lightImages += type.ends_with("mk") ? 0 : 1;
  EXPECT_EQ(static_cast<std::size_t>(files), 2 * lightImages);

  EXPECT_EQ(Cli({"check", both}).out, both + ": sound\n");
}

TEST(IcnsRead, DamagedFilesAreRefusedWithOneLine) {
  ScratchFolder dir;
  ASSERT_EQ(Cli({"convert", Picture(dir, 64, "p.png"), "-o", dir / "good.icns"}).exitCode, 0);
  const Bytes good = ReadFile(dir / "good.icns");
  struct Case {
    std::string name;
    Bytes bytes;
    std::string says;
  };
  // 3000 bytes are kept, but the header's length still counts the whole file.
  Bytes cut(good.begin(), good.begin() + 3000);  // the header still gives the whole length
  Bytes runPast = good;
  // Offset 16 is the first entry's data: the 8-byte file header plus its own 8-byte header. This
  // entry is is32, as the expected message says.
  runPast[16] = 0xFF;  // is32's first two codes: runs of 130 bytes in a channel of 256
  runPast[18] = 0xFF;
  // Walks the entries from offset 8 by each entry's big-endian length and returns the offset of
  // the first one with the given type.
  const auto find = [&](const std::string& type) {
    for (std::size_t at = 8; at + 8 <= good.size();) {
      if (std::string(good.begin() + static_cast<long>(at), good.begin() + static_cast<long>(at) + 4) == type)
        return at;
      at += (std::size_t{good[at + 4]} << 24 | std::size_t{good[at + 5]} << 16 |
             std::size_t{good[at + 6]} << 8 | good[at + 7]);
    }
    return std::size_t{0};
  };
  Bytes notPng = good;
  // Entry data start 8 bytes after the entry's offset, so this overwrites the first byte of the
  // PNG signature.
  notPng[find("ic07") + 8] = 'X';  // its PNG signature
  const std::vector<Case> table = {
      {"cut.icns", cut, "shorter than its header says"},
      {"run.icns", runPast, "entry 1 (is32) has a run that passes the end of its channel"},
      {"notpng.icns", notPng, "(ic07) is not a PNG image"},
  };
  for (const Case& c : table) {
    WriteFile(dir / c.name, c.bytes);
    const std::string file = dir / c.name;
    // render draws the damaged entry itself: the number info gives it, or the first.
    const std::string n = c.name == "notpng.icns" ? "10" : "1";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"info", file},
                                               {"render", file, "-i", n, "-o", dir / "o.png"}}) {
      const ProcessResult run = Cli(command);
      EXPECT_EQ(run.exitCode, 1) << c.name << " " << command[0];
      EXPECT_TRUE(Contains(run.err, "brennixico-cli: " + file + ": ")) << run.err;
      EXPECT_TRUE(Contains(run.err, c.says)) << c.name << " " << command[0] << ": " << run.err;
      // Exactly one newline, so the failure takes a single line on standard error.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    const ProcessResult check = Cli({"check", file});
    EXPECT_EQ(check.exitCode, 1) << c.name;
    // check reports the damage on standard output and exits with 1.
    EXPECT_TRUE(Contains(check.out, c.says)) << check.out;
  }
}

TEST(IcnsConvert, OptionsOfOtherFilesAreRefused) {
  ScratchFolder dir;
  const std::string picture = Picture(dir, 64, "p.png");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--profile", "macos", "-o", dir / "x.ico"},
           {"-s", "32", "-o", dir / "x.icns"},
           {"--crop", "1,1", "-o", dir / "x.icns"},
           {"--png", "none", "-o", dir / "x.icns"},
       }) {
    std::vector<std::string> argv = {"convert", picture};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult run = Cli(argv);
    EXPECT_EQ(run.exitCode, 2) << args[0] << ": " << run.err;
    // Only p.png may remain, so a refused command writes no file at all.
    EXPECT_TRUE(dir.Names().size() == 1) << args[0];
  }
  // A name without extension follows the profile; so does a folder of pictures.
  ASSERT_EQ(Cli({"convert", picture, "--profile", "macos", "-o", dir / "plain"}).exitCode, 0);
  EXPECT_TRUE(Contains(Cli({"info", dir / "plain"}).out, "macOS icon (ICNS)"));
  ASSERT_EQ(Cli({"convert", picture, "--profile", "macos", "-o", dir / "out/"}).exitCode, 0);
  // A folder output names the icon after its picture, so p.png becomes p.icns.
  EXPECT_TRUE(fs::exists(dir / "out" / "p.icns"));
  const ProcessResult help = Cli({"convert", "--help"});
  EXPECT_TRUE(Contains(help.out, "macos    16, 32, 64, 128, 256, 512, 1024")) << help.out;
}

}  // namespace
