// brennixico-cli convert's two icons: the modern one it writes by default, judged by the peers
// that read icons, and the wizard's one-image icon (--wizard and what implies it), byte for byte
// what the wizard's own conversion writes.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// A 256 x 256 logo with soft transparency: a colour gradient whose alpha falls off from the
// middle, with a shadow-like half-transparent ring, so every size averages partial alphas.
std::string SoftLogo(const ScratchFolder& scratch) {
  QImage image(256, 256, QImage::Format_ARGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const double r = std::hypot(x + 0.5 - 128, y + 0.5 - 128) / 128;
      const int alpha = r < 0.6 ? 255 : r < 0.8 ? 96 : r < 1 ? static_cast<int>(255 * (1 - r)) : 0;
      image.setPixel(x, y, qRgba(x, y, 255 - x, alpha));
    }
  const std::string path = scratch / "soft.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

TEST(ConvertDefault, TheModernIconAsPillowImageMagickAndIcotoolReadIt) {
  ScratchFolder scratch;
  const std::string picture = SoftLogo(scratch);
  const std::string out = scratch / "logo.ico";
  const ProcessResult run = Cli({"convert", picture, "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // icotool: the windows sizes at 32 bits.
  const ProcessResult listed = RunProcess({"/usr/bin/icotool", "-l", out});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::string expected;
  int n = 1;
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    expected += "--icon --index=" + std::to_string(n++) + " --width=" + std::to_string(size) +
                " --height=" + std::to_string(size) + " --bit-depth=32 --palette-size=0\n";
  }
  EXPECT_EQ(listed.out, expected);
  // ImageMagick: eight images, each with alpha.
  const ProcessResult identified =
      RunProcess({"/usr/bin/identify", "-format", "%w %[channels]\n", out});
  ASSERT_EQ(identified.exitCode, 0) << identified.err;
  EXPECT_TRUE(std::regex_match(identified.out,
                               std::regex("(16|20|24|32|40|48|64|256) srgba(\\n| 4\\.0\\n)"
                                          "((16|20|24|32|40|48|64|256) srgba(\\n| 4\\.0\\n)){7}")))
      << identified.out;
  // Pillow: every image the area average of the picture in premultiplied alpha.
  const ProcessResult judged = RunProcess(
      {"/usr/bin/python3", std::string(BRX_SOURCE_DIR) + "/tests/cli/judge_default_icon.py",
       picture, out});
  EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
  EXPECT_EQ(std::count(judged.out.begin(), judged.out.end(), '\n'), 8) << judged.out;
  // The 256-pixel image is stored as PNG, the others as bitmaps.
  const cFileIcon icon = LoadedIcon(out);
  for (int k = 1; k <= icon.ImageCount(); ++k) EXPECT_EQ(icon.IsPngImage(k), k == 8) << k;
}

// -s and -c on their own shape the modern icon: sizes, depths (colour counts or bits).
TEST(ConvertDefault, SizeAndColoursAloneShapeTheModernIcon) {
  ScratchFolder scratch;
  const std::string picture = SoftLogo(scratch);
  struct Case {
    std::vector<std::string> options;
    std::vector<int> sizes;
    int bits;
  };
  const Case cases[] = {
      {{"-s", "48"}, {48}, 32},
      {{"-s", "64"}, {64}, 32},
      {{"-s", "16,32"}, {16, 32}, 32},
      {{"-c", "256"}, {16, 20, 24, 32, 40, 48, 64, 256}, 8},
      {{"-c", "8"}, {16, 20, 24, 32, 40, 48, 64, 256}, 8},
      {{"-s", "32", "-c", "16"}, {32}, 4},
      {{"-s", "32", "-c", "4"}, {32}, 4},
      {{"-s", "16", "-c", "1"}, {16}, 1},
      {{"-s", "16", "-c", "2"}, {16}, 1},
      {{"-s", "24", "-c", "24"}, {24}, 24},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"convert", picture, "-o", scratch / "out.ico"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const ProcessResult run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cFileIcon icon = LoadedIcon(scratch / "out.ico");
    ASSERT_EQ(icon.ImageCount(), static_cast<int>(c.sizes.size()));
    for (int k = 1; k <= icon.ImageCount(); ++k) {
      EXPECT_EQ(ico::ImageSide(icon.DirEntry(k).bWidth), c.sizes[static_cast<std::size_t>(k - 1)]);
      EXPECT_EQ(icon.DirEntry(k).wBitCount, c.bits);
      // The corner is transparent in every depth: alpha, or the mask of an indexed image.
      EXPECT_EQ(icon.ImageBitmap(k, 1).Point(0, 0), static_cast<std::int32_t>(RGB(255, 255, 255)));
    }
  }
}

// --wizard, and every option that implies it, writes exactly what the wizard's own conversion
// writes for the same picture and settings.
TEST(ConvertDefault, TheWizardsIconByteForByte) {
  ScratchFolder scratch;
  struct Case {
    std::string picture;  // under the fixtures
    std::vector<std::string> options;
    int size;
    int colours;  // 0: the image list's icon; -1: a BMP
    bool crop;
  };
  const Case cases[] = {
      {"pictures/rose.jpg", {"--wizard"}, 32, 256, false},
      {"pictures/logo.png", {"--wizard", "-s", "16", "-c", "2"}, 16, 2, false},
      {"pictures/circle_transparent.gif", {"--wizard", "-s", "48", "-c", "16"}, 48, 16, false},
      {"pictures/photo_400x300.jpg", {"--wizard", "-s", "48", "-c", "24"}, 48, 24, false},
      {"pictures/grey150_border.bmp", {"--wizard", "-c", "8"}, 32, 256, false},
      {"pictures/rose_4bit.bmp", {"--wizard", "-c", "4", "-s", "16"}, 16, 16, false},
      {"metafiles/shapes.wmf", {"--wizard", "-s", "48"}, 48, 256, false},
      {"metafiles/badge.emf", {"--wizard"}, 32, 256, false},
      {"pictures/rose_200x100.bmp", {"--crop", "3,4", "-s", "16"}, 16, 256, true},
      {"pictures/rose.jpg", {"--method", "image-list"}, 32, 0, false},
      {"pictures/logo.png", {"--wizard", "--method", "image-list", "-s", "48"}, 48, 0, false},
      {"pictures/rose_8bit.bmp", {"--bmp"}, 32, -1, false},
      {"pictures/logo.png", {"-s", "48"}, 48, -1, false},  // output named .bmp
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string picture = Fixture(c.picture);
    const std::string ours = scratch / ("ours" + std::to_string(n));
    const std::string theirs = scratch / ("theirs" + std::to_string(n++));
    const bool namedBmp = c.colours == -1 && c.options.front() != "--bmp";
    std::vector<std::string> args{"convert", picture, "-o", ours + (namedBmp ? ".bmp" : "")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.picture + " " + c.options.front());
    const ProcessResult run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RenderRequest request{c.size, c.size, c.crop ? RenderMode::Crop : RenderMode::Scale,
                                c.crop ? 3 : 0, c.crop ? 4 : 0};
    const Surface image = RenderPictureFile(picture, request);
    if (c.colours == 0) {
      WriteIconImageListMethod(image, theirs);
    } else if (c.colours == -1) {
      WriteBmp(image, theirs);
    } else {
      WriteIconFirstMethod(image, c.colours, theirs);
    }
    EXPECT_EQ(ReadFile(ours + (namedBmp ? ".bmp" : "")), ReadFile(theirs));
  }
}

// The wizard's icon has no alpha: a picture with transparency gets one line saying so, naming
// what keeps it; an opaque picture none; -q silences it.
TEST(ConvertDefault, DroppedTransparencyIsSaidOnce) {
  ScratchFolder scratch;
  const std::string soft = SoftLogo(scratch);
  const std::string gif = Fixture("pictures/circle_transparent.gif");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string out = scratch / "out.ico";
  const Case cases[] = {
      {{soft, "--wizard", "-o", out},
       "brennixico-cli: " + soft +
           ": the wizard's icon drops the picture's transparency (its transparent pixels turn "
           "black); the default icon (convert without --wizard) keeps it\n"},
      {{gif, "--crop", "0,0", "-o", out},
       "brennixico-cli: " + gif +
           ": the wizard's icon drops the picture's transparency (its transparent pixels turn "
           "black); the default icon (convert without --crop 0,0) keeps it\n"},
      {{soft, "-o", scratch / "out.bmp"},
       "brennixico-cli: " + soft +
           ": a BMP drops the picture's transparency (its transparent pixels turn black); an "
           "icon output (.ico) keeps it\n"},
      {{soft, "--wizard", "-q", "-o", out}, ""},
      {{soft, "-o", out}, ""},
      {{Fixture("pictures/rose.jpg"), "--wizard", "-o", out}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1]);
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, c.err);
  }
}

// An SVG drawing is read on both paths, drawn at each size.
TEST(ConvertDefault, SvgOnEveryPath) {
  ScratchFolder scratch;
  const std::string svg = scratch / "disc.svg";
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                        "<circle cx='50' cy='50' r='40' fill='#2080ff'/></svg>";
  ProcessResult run = Cli({"convert", svg, "-o", scratch / "modern.ico"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const cFileIcon modern = LoadedIcon(scratch / "modern.ico");
  ASSERT_EQ(modern.ImageCount(), 8);
  EXPECT_EQ(modern.ImageBitmap(1, 0).Point(8, 8), static_cast<std::int32_t>(RGB(0x20, 0x80, 0xff)));
  EXPECT_EQ(modern.ImageBitmap(8, 1).Point(0, 0), static_cast<std::int32_t>(RGB(255, 255, 255)));

  run = Cli({"convert", svg, "--wizard", "-s", "48", "-c", "24", "-o", scratch / "wizard.ico"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Uncovered corners turn black, and the line says so.
  EXPECT_TRUE(Contains(run.err, "drops the picture's transparency")) << run.err;
  const cFileIcon wizard = LoadedIcon(scratch / "wizard.ico");
  ASSERT_EQ(wizard.ImageCount(), 1);
  EXPECT_EQ(wizard.ImageWidth(1), 48);
  EXPECT_EQ(wizard.ImageBitmap(1, 0).Point(24, 24), static_cast<std::int32_t>(RGB(0x20, 0x80, 0xff)));
  EXPECT_EQ(wizard.ImageBitmap(1, 0).Point(0, 0), 0);
}

// Text in a drawing goes through the toolkit's fonts, which the program starts for the drawing and
// takes down after it: the run ends with status 0 and nothing on standard error, under the
// sanitizers too, for the SVG's text and for the metafiles' text alike.
TEST(ConvertDefault, DrawingsWithTextConvertAndTheRunEndsCleanly) {
  ScratchFolder scratch;
  for (const char* drawing :
       {"metafiles/shapes.svg", "metafiles/shapes.wmf", "metafiles/shapes.emf"}) {
    SCOPED_TRACE(drawing);
    const std::string icon = scratch / "drawn.ico";
    const ProcessResult run = Cli({"convert", Fixture(drawing), "-o", icon});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LoadedIcon(icon).ImageCount(), 8);
    fs::remove(icon);
  }
}

}  // namespace
