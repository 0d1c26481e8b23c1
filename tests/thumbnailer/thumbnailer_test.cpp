// brennixico-thumbnailer as a file manager runs it: icons and programs drawn at the asked size
// with their transparency, judged against Pillow's reading of the same icon image; anything else
// refused cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>
#include <fstream>

#include <QImage>

#include "icon/icon_blocks.h"
#include "tests/support/ne_file.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

const std::string kThumbnailer = BRX_THUMBNAILER;

ProcessResult Thumbnail(const std::string& input, int size, const std::string& output) {
  return RunProcess({kThumbnailer, "-s", std::to_string(size), input, output});
}

// One image of an icon file as Pillow reads it (by its size and bit count), saved as PNG.
RgbaImage PillowIconImage(const std::string& ico, int side, int bits, const ScratchFolder& dir) {
  const std::string png = dir / "pillow.png";
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "n = int(sys.argv[2])\n"
      "im.ico.getimage((n, n), int(sys.argv[3])).convert('RGBA').save(sys.argv[4])\n";
  const ProcessResult run = RunProcess(
      {"/usr/bin/python3", "-c", script, ico, std::to_string(side), std::to_string(bits), png});
  if (run.exitCode != 0) {
    RgbaImage failed;
    failed.error = run.err;
    return failed;
  }
  return ReadWithPillow(png);
}

TEST(Thumbnailer, DrawsTheImageClosestToTheSizeWithItsTransparency) {
  struct Case {
    std::string input;   // a fixture
    std::string judged;  // the icon file Pillow reads for the expected image
    int size;            // asked for
    int side;            // the image expected to be chosen
    int bits;
  };
  const std::string exe = "executables/winemine_i386.exe";
  const std::string exeIcon = "executables/winemine_i386.group1.expected.ico";
  const std::string ico = "icons/multi_10_images_b.ico";
  const std::vector<Case> table = {
      {ico, ico, 32, 32, 32},      // exact size, deepest of three
      {ico, ico, 20, 16, 32},      // nearer 16 than 32
      {ico, ico, 256, 256, 32},    // the PNG image
      {exe, exeIcon, 48, 48, 32},  // a program's first group
      {"executables/hh_x86_64.exe", "executables/hh_x86_64.group101.expected.ico", 16, 16, 32},
  };
  for (const Case& c : table) {
    ScratchFolder dir;
    const std::string out = dir / "thumb.png";
    const std::string what = c.input + " at " + std::to_string(c.size);
    const ProcessResult run = Thumbnail(Fixture(c.input), c.size, out);
    ASSERT_EQ(run.exitCode, 0) << what << ": " << run.err;
    EXPECT_EQ(run.err, "") << what;
    ExpectSameImage(ReadWithPillow(out), PillowIconImage(Fixture(c.judged), c.side, c.bits, dir),
                    what);
  }
}

TEST(Thumbnailer, DrawsTheFirstGroupOfAnIconLibrary) {
  // A 16-bit .icl library holding the program's icon; the same image is drawn.
  const std::string ico = Fixture("executables/winemine_i386.group1.expected.ico");
  ScratchFolder dir;
  const std::string icl = dir / "mine.icl";
  WriteFile(icl, netest::MakeNe(netest::IconResources(ReadFile(ico), 1, 1), 4));
  const std::string out = dir / "thumb.png";
  const ProcessResult run = Thumbnail(icl, 48, out);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectSameImage(ReadWithPillow(out), PillowIconImage(ico, 48, 32, dir), "mine.icl");
}

TEST(Thumbnailer, ScalesALargerImageDownToTheSizeAndNeverUp) {
  ScratchFolder dir;
  const std::string out = dir / "thumb.png";
  // 32 and 48 are as near to 40: the larger is taken and scaled down.
  ASSERT_EQ(Thumbnail(Fixture("icons/multi_10_images_b.ico"), 40, out).exitCode, 0);
  EXPECT_EQ(ReadWithPillow(out).width, 40);
  ASSERT_EQ(Thumbnail(Fixture("icons/multi_10_images_png256.ico"), 200, out).exitCode, 0);
  const RgbaImage down = ReadWithPillow(out);
  EXPECT_EQ(down.width, 200);
  EXPECT_EQ(down.height, 200);
  ASSERT_EQ(Thumbnail(Fixture("icons/multi_10_images_png256.ico"), 1024, out).exitCode, 0);
  EXPECT_EQ(ReadWithPillow(out).width, 256);
}

TEST(Thumbnailer, RefusesWhatItCannotDrawWithStatusOneAndNoOutput) {
  ScratchFolder dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  const auto prefix = [](const std::string& fixture, std::size_t n) {
    std::ifstream in(Fixture(fixture), std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes;
  };
  std::string noImages("\0\0\1\0\0\0", 6);  // an icon header that counts no image
  std::string huge = prefix("icons/multi_10_images_b.ico", 6 + 16);
  huge[4] = '\1';
  huge[5] = '\0';                                              // one image...
  huge.replace(6 + 8, 4, std::string("\xFF\xFF\xFF\x7F", 4));  // ...of 2 GB
  // A PNG image whose data inflates to 256 MB more than its rows.
  const Bytes bomb = PngWithTrailingData(64, std::size_t{256} << 20);
  std::string zeros("\0\0\1\0\1\0", 6);
  Bytes entry = {64, 64, 0, 0, 1, 0, 32, 0};
  Put32(entry, static_cast<std::uint32_t>(bomb.size()));
  Put32(entry, 22);
  zeros.append(entry.begin(), entry.end());
  zeros.append(bomb.begin(), bomb.end());
  fs::create_directory(dir / "folder.ico");
  ASSERT_EQ(mkfifo((dir / "pipe.ico").c_str(), 0600), 0);
  const std::string sparse = dir / "sparse.ico";
  std::ofstream(sparse, std::ios::binary).close();
  fs::resize_file(sparse, std::uintmax_t{300} << 20);

  const std::vector<std::string> inputs = {
      write("empty.ico", ""),
      write("text.ico", "not an icon at all\n"),
      write("no_images.ico", noImages),
      write("huge.ico", huge),
      write("truncated.ico", prefix("icons/multi_10_images_b.ico", 3000)),
      write("zeros_after_rows.ico", zeros),
      write("truncated.exe", prefix("executables/winemine_i386.exe", 30000)),
      write("mz_only.exe", "MZ"),
      dir / "folder.ico",
      dir / "pipe.ico",  // would keep a reader waiting for ever
      sparse,            // larger than any icon
      dir / "missing.ico",
      "/dev/zero",
  };
  for (const std::string& input : inputs) {
    const std::string out = dir / "thumb.png";
    const ProcessResult run = Thumbnail(input, 128, out);
    EXPECT_EQ(run.exitCode, 1) << input << ": " << run.err;
    EXPECT_EQ(run.err.rfind("brennixico-thumbnailer: refused: ", 0), 0u)
        << input << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << input << ": " << run.err;
    EXPECT_FALSE(fs::exists(out)) << input;
  }
}

// A macOS icon of `picture`, written by our own converter.
std::string IcnsOf(const std::string& picture, const ScratchFolder& dir) {
  const std::string icns = dir / "icon.icns";
  const ProcessResult run = RunProcess({BRX_CLI, "convert", picture, "-o", icns});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return icns;
}

// One image of a macOS icon as Pillow reads it, saved as PNG.
RgbaImage PillowIcnsImage(const std::string& icns, int side, int scale, const ScratchFolder& dir) {
  const std::string png = dir / "pillow.png";
  const ProcessResult run = RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
       "im.size = (int(sys.argv[2]), int(sys.argv[2]), int(sys.argv[3]))\nim.load()\n"
       "im.save(sys.argv[4])\n",
       icns, std::to_string(side), std::to_string(scale), png});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadWithPillow(png);
}

TEST(Thumbnailer, DrawsAMacOSIcon) {
  ScratchFolder dir;
  const std::string icns = IcnsOf(Fixture("pictures/logo.png"), dir);
  const std::string out = dir / "thumb.png";
  // 256 is stored as it is; 512 is the 256@2x entry's size too, and either is the same picture.
  for (const auto& [size, side, scale] : std::vector<std::tuple<int, int, int>>{
           {256, 256, 1}, {512, 512, 1}, {32, 32, 1}, {1024, 512, 2}}) {
    const ProcessResult run = Thumbnail(icns, size, out);
    ASSERT_EQ(run.exitCode, 0) << size << ": " << run.err;
    ExpectSameImage(ReadWithPillow(out), PillowIcnsImage(icns, side, scale, dir),
                    "icns at " + std::to_string(size));
  }
  // Between sizes: the larger one scaled down.
  ASSERT_EQ(Thumbnail(icns, 100, out).exitCode, 0);
  EXPECT_EQ(ReadWithPillow(out).width, 100);
}

// A macOS icon with its dark-mode variant (an entry holding a whole icns file) shows the light
// icon; one that holds only the variant shows that.
TEST(Thumbnailer, AMacOSIconShowsItsLightIconOverItsDarkVariant) {
  ScratchFolder dir;
  const auto square = [&](const char* colour) {
    const std::string png = dir / (std::string(colour) + ".png");
    EXPECT_EQ(RunProcess({"/usr/bin/convert", "-size", "64x64", std::string("xc:") + colour, png})
                  .exitCode,
              0);
    const std::string icns = dir / (std::string(colour) + ".icns");
    EXPECT_EQ(RunProcess({BRX_CLI, "convert", png, "-o", icns}).exitCode, 0);
    return ReadFile(icns);
  };
  const Bytes light = square("red"), dark = square("blue");
  const auto withDark = [&](Bytes file) {
    const auto length = static_cast<std::uint32_t>(dark.size() + 8);
    file.insert(file.end(), {0xFD, 0xD9, 0x2F, 0xA8});
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), dark.begin(), dark.end());
    for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<std::uint8_t>(file.size() >> (24 - 8 * k));
    return file;
  };
  const struct {
    const char* name;
    Bytes file;
    std::uint8_t red, blue;
  } cases[] = {{"both.icns", withDark(light), 255, 0},
               {"dark-only.icns", withDark(Bytes(light.begin(), light.begin() + 8)), 0, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.file);
    const std::string out = dir / "thumb.png";
    const ProcessResult run = Thumbnail(dir / c.name, 128, out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RgbaImage thumb = ReadWithPillow(out);
    ASSERT_EQ(thumb.width, 128) << thumb.error;
    const std::size_t middle = (64 * 128 + 64) * 4;
    EXPECT_EQ(thumb.rgba[middle], c.red);
    EXPECT_EQ(thumb.rgba[middle + 2], c.blue);
  }
}

// The sandbox GNOME's thumbnail factory runs thumbnailers in: the system folders read-only, the
// input and the output folder the only other things reachable, no network, nothing shared.
ProcessResult SandboxedThumbnail(const std::string& input, int size, const std::string& folder) {
  return RunProcess({"/usr/bin/bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
                     "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin",
                     "--proc", "/proc", "--dev", "/dev", "--ro-bind", kThumbnailer,
                     "/thumbnailer", "--ro-bind", input, "/input", "--bind", folder, "/output",
                     "--unshare-all", "--die-with-parent", "--clearenv", "--setenv", "PATH",
                     "/usr/bin", "/thumbnailer", "-s", std::to_string(size), "/input",
                     "/output/thumb.png"});
}

TEST(Thumbnailer, DrawsInsideTheSandboxFileManagersUse) {
  ScratchFolder dir;
  const std::string icns = IcnsOf(Fixture("pictures/logo.png"), dir);
  for (const std::string& input :
       {icns, Fixture("icons/multi_10_images_b.ico"), Fixture("executables/winemine_i386.exe")}) {
    const ScratchFolder out;
    const ProcessResult run = SandboxedThumbnail(input, 48, out.Path().string());
    ASSERT_EQ(run.exitCode, 0) << input << ": " << run.err;
    const ProcessResult plain = Thumbnail(input, 48, dir / "plain.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ExpectSameImage(ReadWithPillow(out / "thumb.png"), ReadWithPillow(dir / "plain.png"), input);
  }
}

TEST(Thumbnailer, AFileThatTakesLongerThanFiveSecondsIsStopped) {
  // A valid-looking macOS icon of 9000 entries of 1024 x 1024, each a PNG whose checksum
  // fails only after its rows are decoded: every one costs a full decode, and the next best is
  // tried after each. Well past 5 seconds of work for any build.
  RgbaBitmap flat(1024, 1024);
  Bytes png = EncodePng(flat, PngChannels::Rgba);  // a few kilobytes
  png[png.size() - 12 - 1] ^= 1;                    // the last byte of IDAT's checksum
  Bytes file = {'i', 'c', 'n', 's', 0, 0, 0, 0};
  for (int k = 0; k < 9000; ++k) {
    file.insert(file.end(), {'i', 'c', '1', '0'});
    const auto length = static_cast<std::uint32_t>(png.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), png.begin(), png.end());
  }
  const auto total = static_cast<std::uint32_t>(file.size());
  for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<std::uint8_t>(total >> (24 - 8 * k));
  ScratchFolder dir;
  WriteFile(dir / "slow.icns", file);
  const ProcessResult run = Thumbnail(dir / "slow.icns", 256, dir / "thumb.png");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "brennixico-thumbnailer: refused: the input took too long\n");
  EXPECT_GE(run.seconds, 4.5);
  EXPECT_FALSE(fs::exists(dir / "thumb.png"));
}

TEST(Thumbnailer, WrongUsageIsStatusTwo) {
  ScratchFolder dir;
  const std::string ico = Fixture("icons/multi_10_images_b.ico");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-s", "0", ico, dir / "t.png"},
           {"-s", "2000", ico, dir / "t.png"},
           {"-s", "12px", ico, dir / "t.png"},
           {ico, dir / "t.png"},
           {"-s", "32", ico},
           {"-s", "32", "--bogus", ico, dir / "t.png"},
       }) {
    std::vector<std::string> argv = {kThumbnailer};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitCode, 2) << args.size() << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
  }
}

}  // namespace

// Cursors are drawn as icons are; an animated cursor by its first frame. The cursors come from
// icoutils, the animation is wrapped around them here.
TEST(Thumbnailer, DrawsCursorsAndTheFirstFrameOfAnAnimatedCursor) {
  ScratchFolder dir;
  std::vector<std::string> cursors;
  for (const int frame : {0, 1}) {
    QImage image(48, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        image.setPixel(x, y, qRgba(x * 5, y * 5, frame * 200, (x + y) % 4 == 0 ? 0 : 255));
    const std::string png = dir / ("frame" + std::to_string(frame) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    cursors.push_back(dir / ("frame" + std::to_string(frame) + ".cur"));
    const ProcessResult made = RunProcess(
        {"/usr/bin/icotool", "-c", "--cursor", "--hotspot-x=2", "--hotspot-y=3", "-o",
         cursors.back(), png});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  const auto chunk = [](const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) b.push_back(0);
    return b;
  };
  Bytes anih;
  for (const std::uint32_t v : {36u, 2u, 2u, 0u, 0u, 0u, 0u, 10u, 1u}) Put32(anih, v);
  Bytes fram{'f', 'r', 'a', 'm'};
  for (const std::string& c : cursors) {
    const Bytes icon = chunk("icon", ReadFile(c));
    fram.insert(fram.end(), icon.begin(), icon.end());
  }
  Bytes form{'A', 'C', 'O', 'N'};
  for (const Bytes& c : {chunk("anih", anih), chunk("LIST", fram)})
    form.insert(form.end(), c.begin(), c.end());
  const std::string ani = dir / "busy.ani";
  WriteFile(ani, chunk("RIFF", form));

  for (const std::string& input : {cursors.front(), ani}) {
    SCOPED_TRACE(input);
    const std::string out = dir / "thumb.png";
    const ProcessResult run = Thumbnail(input, 48, out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSameImage(ReadWithPillow(out), ReadWithPillow(dir / "frame0.png"), input);
  }
}
