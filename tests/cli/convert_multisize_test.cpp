// brennixico-cli convert writing icons of several sizes, as a user meets it.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "convert/convert.h"
#include "convert/multisize.h"
#include "icon/cFileIcon.h"
#include "icon/icon_check.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;

namespace fs = std::filesystem;

// Each case names a profile, how many images its icon should hold and how many of them should be
// PNG; the icon is then handed to the CLI's own check command, so the profile and the checker are
// tested against each other.
TEST(MultiSizeCommand, ProfilesWriteTheirImagesAndCheckFindsThemSound) {
  ScratchFolder scratch;
  const std::string picture = Ellipse(scratch);
  struct Case {
    const char* profile;
    int images;
    int pngImages;
  };
  // The windows counts match its help line further down: eight sizes (16, 20, 24, 32, 40, 48, 64,
  // 256), and only the 256 one stored as PNG, so 8 images and 1 PNG.
  for (const Case& c : {Case{"windows", 8, 1}, Case{"classic", 9, 0}, Case{"favicon", 3, 0}}) {
    SCOPED_TRACE(c.profile);
    const std::string out = scratch / (std::string(c.profile) + ".ico");
    const ProcessResult run = Cli({"convert", picture, "--profile", c.profile, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cFileIcon icon = LoadedIcon(out);
    ASSERT_EQ(icon.ImageCount(), c.images);
    int png = 0;
    // Images are numbered from 1; IsPngImage gives a bool, which adds as 0 or 1.
    for (int k = 1; k <= icon.ImageCount(); ++k) png += icon.IsPngImage(k);
    EXPECT_EQ(png, c.pngImages);
    // Kept in proportion: the 3:2 picture leaves the top rows transparent.
    EXPECT_EQ(icon.ImageBitmap(1, 1).Point(0, 0), static_cast<std::int32_t>(RGB(255, 255, 255)));
    // The whole output is compared, so check must print nothing but the path followed by ": sound"
    // and a newline.
    const ProcessResult check = Cli({"check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out, out + ": sound\n");
  }
}

// Each run overwrites out.ico, and the icon is read back after every run, so each block sees only
// its own options.
TEST(MultiSizeCommand, OptionsReachTheIcon) {
  ScratchFolder scratch;
  const std::string picture = Ellipse(scratch);
  const std::string out = scratch / "out.ico";
  // A hand-drawn 16 x 16 stands in for that size; every 32-bit image is PNG with --png all.
  QImage small(16, 16, QImage::Format_ARGB32);
  small.fill(qRgba(0, 200, 0, 255));
  ASSERT_TRUE(small.save(QString::fromStdString(scratch / "small.png"), "PNG"));
  // Three sizes at 32 bits with --png=all; --source puts small.png in place of the rendering for
  // size 16 only, and --stretch drops the proportion that the profiles test keeps.
  ProcessResult run = Cli({"convert", picture, "-s", "16,20,256", "-c", "32", "--png=all",
                           "--source", "16=" + (scratch / "small.png").string(), "--stretch", "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  cFileIcon icon = LoadedIcon(out);
  ASSERT_EQ(icon.ImageCount(), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(icon.IsPngImage(k)) << k;
  // The ICO directory stores width in one byte, and 0 there means 256, so the third image (size
  // 256) must read 0.
  EXPECT_EQ(icon.DirEntry(3).bWidth, 0);
  // The colour bitmap (second argument 0) of the 16-pixel image holds the hand-drawn green, not
  // the ellipse, so --source took effect.
  EXPECT_EQ(icon.ImageBitmap(1, 0).Point(8, 8), static_cast<std::int32_t>(RGB(0, 200, 0)));
  // Stretched: the ellipse reaches the middle of every edge.
  EXPECT_EQ(icon.ImageBitmap(2, 1).Point(0, 10), 0);

  // 16 colours from the picture, dithered, at a given threshold: indexed bitmaps.
  run = Cli({"convert", picture, "--size", "24", "--colours=16", "--palette", "adaptive",
             "--dither", "floyd-steinberg", "--alpha-threshold", "1", "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  icon = LoadedIcon(out);
  ASSERT_EQ(icon.ImageCount(), 1);
  // 16 colours need 4 bits per pixel, and --size 24 gives a width of 24.
  EXPECT_EQ(icon.DirEntry(1).wBitCount, 4);
  EXPECT_EQ(icon.DirEntry(1).bWidth, 24);

  // A JASC palette file gives the table.
  std::ofstream(scratch / "two.pal", std::ios::binary) << "JASC\r\n0100\r\n2\r\n0 0 0\r\n255 128 0";
  // Here the header is "JASC" and the last entry has no line break after it, yet the run must
  // succeed; with -c 2 the middle pixel must take the file's second entry, 255,128,0.
  run =
      Cli({"convert", picture, "-s", "32", "-c", "2", "--palette", scratch / "two.pal", "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LoadedIcon(out).ImageBitmap(1, 0).Point(16, 16), static_cast<std::int32_t>(RGB(255, 128, 0)));
}

// With --wizard the CLI must write byte for byte what the wizard's first method writes for the
// same 48 x 48 rendering at 16 colours.
TEST(MultiSizeCommand, WithoutTheNewOptionsTheWizardsIconIsWritten) {
  ScratchFolder scratch;
  const std::string picture = Fixture("pictures/rose.jpg");
  const std::string out = scratch / "out.ico";
  ASSERT_EQ(
      Cli({"convert", picture, "--wizard", "-s", "48", "-c", "16", "--stretch", "-o", out}).exitCode,
      0);
  WriteIconFirstMethod(RenderPictureFile(picture, {48, 48}), 16, scratch / "wizard.ico");
  EXPECT_EQ(ReadFile(out), ReadFile(scratch / "wizard.ico"));
}

TEST(MultiSizeCommand, WrongUsageSaysWhatAndWritesNothing) {
  ScratchFolder scratch;
  const std::string picture = Ellipse(scratch);
  // The output goes into its own empty folder, so the is_empty check at the end catches a file
  // from any refused run.
  fs::create_directory(scratch / "out");
  const std::string out = scratch / "out/x.ico";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case's options are added after -o; the two cases with identical options each check one
  // half of a refusal that names both clashing options.
  const Case cases[] = {
      {{"--size", "0"}, "1 to 256"},
      {{"--size", "300"}, "1 to 256"},
      {{"--size", "16,,32"}, "--size"},
      {{"-c", "12"}, "2, 16 or 256 colours, or 1, 4, 8, 24 or 32 bits"},
      {{"--profile", "mac"}, "windows, classic, favicon or macos"},
      {{"--png", "some"}, "all, 256, none"},
      {{"--dither", "ordered"}, "none, floyd-steinberg"},
      {{"--alpha-threshold", "300"}, "--alpha-threshold"},
      {{"--fit", "--stretch"}, "--fit and --stretch"},
      {{"--source", "small.png"}, "SIZE=PICTURE"},
      {{"-s", "16,32", "--source", "24=small.png"}, "size the icon does not have"},
      {{"--profile", "windows", "--crop", "1,1"}, "--crop"},
      {{"--profile", "windows", "--method", "image-list"}, "image-list"},
      {{"--profile", "windows", "-c", "32", "--palette", "standard"}, "--palette"},
      // Options of the two conversions mixed, in either order: the refusal names both.
      {{"--crop", "1,1", "--profile", "windows"}, "--profile windows makes an icon of several"},
      {{"--crop", "1,1", "--profile", "windows"}, "--crop 1,1 is for the wizard's one-image icon"},
      {{"--bmp", "-s", "16,32"}, "-s 16,32 makes an icon of several sizes"},
      {{"-s", "16,32", "--bmp"}, "--bmp is for the wizard's one-image icon"},
      {{"--method", "image-list", "-c", "32"}, "-c 32 makes"},
      {{"--crop", "0,0", "--fit"}, "--fit makes"},
      {{"--stretch", "--crop", "0,0", "-s", "64"}, "-s 64 makes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"convert", picture, "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    SCOPED_TRACE(joined);
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  // Several sizes cannot be written to a .bmp name: usage error 2.
  const ProcessResult bmp = Cli({"convert", picture, "-s", "16,32", "-o", scratch / "out/x.bmp"});
  EXPECT_EQ(bmp.exitCode, 2);
  EXPECT_TRUE(Contains(bmp.err, "name it .ico")) << bmp.err;
  // A palette file that cannot be read is a failure (1), not a usage error (2), and the message
  // names the file.
  const ProcessResult palette = Cli({"convert", picture, "-s", "16", "-c", "16", "--palette",
                                     scratch / "missing.pal", "-o", out});
  EXPECT_EQ(palette.exitCode, 1);
  EXPECT_TRUE(Contains(palette.err, scratch / "missing.pal")) << palette.err;
  EXPECT_TRUE(fs::is_empty(scratch / "out")) << "a refused command wrote something";
}

// A batch takes its palette file once, whatever the number of pictures: the system counts the
// times the file is opened.
TEST(MultiSizeCommand, APaletteFileIsReadOncePerRun) {
  ScratchFolder scratch;
  const std::string palette = scratch / "colours.pal";
  // This file has the "JASC-PAL" header and a closing line break.
  std::ofstream(palette, std::ios::binary) << "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 128 0\r\n";
  fs::create_directory(scratch / "in");
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
    Ellipse(scratch, std::string("in/") + name);
  // IN_NONBLOCK lets the read loop end once the queue is empty instead of blocking; IN_CLOEXEC
  // keeps the descriptor out of the CLI child process.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is added before the run, so every open of the palette file during the run is queued.
  ASSERT_GE(::inotify_add_watch(watch, palette.c_str(), IN_OPEN), 0);
  // Four pictures and two jobs; the trailing slash makes the output a folder.
  const ProcessResult run = Cli({"convert", scratch / "in", "-s", "32", "-c", "2", "--palette",
                                 palette, "-j", "2", "-o", scratch / "out/"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int opened = 0;
  // The buffer is aligned for inotify_event because events are read in place through a cast.
  alignas(inotify_event) char events[4096];
  // Reading stops when read returns 0 or -1, which includes the would-block case of the
  // non-blocking descriptor.
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_OPEN) ++opened;
      // Each record is the fixed header followed by len bytes of name, so the next event starts
      // that far on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // One open for four pictures and two jobs: the file is read once for the run, not per picture or
  // per job.
  EXPECT_EQ(opened, 1);
  for (const char* name : {"a.ico", "b.ico", "c.ico", "d.ico"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadedIcon(scratch / "out" / name).ImageBitmap(1, 0).Point(16, 16),
              static_cast<std::int32_t>(RGB(255, 128, 0)));
  }
}

TEST(MultiSizeCommand, HelpListsEachProfile) {
  const ProcessResult run = Cli({"help", "convert"});
  ASSERT_EQ(run.exitCode, 0);
  // The help is wrapped to 80 columns: a long description may run over lines.
  std::string words;
  // Spaces and line breaks are folded into single spaces, and leading ones are dropped; for "a\n
  // b" the newline becomes one space and both spaces that follow are skipped, giving "a b", which
  // a one-line description can match.
  for (const char c : run.out) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  for (const IconProfile& profile : IconProfiles()) {
    EXPECT_TRUE(Contains(words, DescribeProfile(profile))) << profile.name;
  }
  // The raw output is checked for the windows line exactly, two spaces after the name and a line
  // break at the end, so its layout is fixed.
  EXPECT_TRUE(Contains(run.out, "windows  16, 20, 24, 32, 40, 48, 64, 256 at 32 bits; PNG for 256\n"))
      << run.out;
}

}  // namespace
