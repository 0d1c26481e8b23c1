// brennixico-cli favicon: the files a web site needs, judged by Pillow and Python's JSON reader
// as a browser's checks would judge them: sizes, pixel modes, opacity where a platform shows
// none, the maskable picture inside its safe zone, and a manifest that names them.
#include <filesystem>

#include "tests/cli/cli_test_util.h"

namespace fs = std::filesystem;
using clitest::Cli;
using clitest::Contains;

namespace {

// What Pillow says of a PNG: "WxH MODE".
std::string PillowMode(const std::string& path) {
  const ProcessResult run = RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
       "print('%dx%d %s %s' % (im.size[0], im.size[1], im.mode, im.format))\n",
       path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

bool PixelIs(const RgbaImage& image, int x, int y, std::vector<int> rgba) {
  for (int c = 0; c < 4; ++c)
    if (image.Channel(x, y, c) != rgba[static_cast<std::size_t>(c)]) return false;
  return true;
}

TEST(FaviconCommand, WritesTheSetBrowsersAskFor) {
  ScratchFolder dir;
  const std::string svg = Fixture("metafiles/badge.svg");
  const std::string site = dir / "site";
  const ProcessResult run = Cli({"favicon", svg, "-o", site + "/", "--name", "Badge \"B\""});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\">\n"
            "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n"
            "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
            "<link rel=\"manifest\" href=\"/site.webmanifest\">\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(site)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"apple-touch-icon.png", "favicon.ico", "icon-192.png",
                                             "icon-512.png", "icon-maskable-512.png", "icon.svg",
                                             "site.webmanifest"}));
  EXPECT_EQ(ReadFile(site + "/icon.svg"), ReadFile(svg));

  // Sizes and modes: the home-screen icons opaque (RGB), the others with transparency.
  EXPECT_EQ(PillowMode(site + "/apple-touch-icon.png"), "180x180 RGB PNG\n");
  EXPECT_EQ(PillowMode(site + "/icon-192.png"), "192x192 RGBA PNG\n");
  EXPECT_EQ(PillowMode(site + "/icon-512.png"), "512x512 RGBA PNG\n");
  EXPECT_EQ(PillowMode(site + "/icon-maskable-512.png"), "512x512 RGB PNG\n");
  const ProcessResult ico = RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
       "print(sorted(im.info['sizes']))\n",
       site + "/favicon.ico"});
  EXPECT_EQ(ico.out, "[(16, 16), (32, 32), (48, 48)]\n") << ico.err;

  // The picture's transparent margin: white behind the opaque icons, clear in the others.
  const RgbaImage touch = ReadWithPillow(site + "/apple-touch-icon.png");
  EXPECT_TRUE(PixelIs(touch, 0, 0, {255, 255, 255, 255}));
  // The star in the badge's middle, #ffd200.
  EXPECT_GE(touch.Channel(90, 90, 0), 250);
  EXPECT_NEAR(touch.Channel(90, 90, 1), 0xd2, 4);
  EXPECT_LE(touch.Channel(90, 90, 2), 6);
  EXPECT_EQ(ReadWithPillow(site + "/icon-192.png").Channel(0, 0, 3), 0);

  // The maskable icon: background everywhere outside the centred square the picture fits in,
  // and the picture inside it, within the safe circle of 80 % of the width.
  const RgbaImage maskable = ReadWithPillow(site + "/icon-maskable-512.png");
  const int low = (512 - 289) / 2, high = low + 289;
  int outside = 0, inside = 0, beyondCircle = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const bool white = PixelIs(maskable, x, y, {255, 255, 255, 255});
      if (x < low || x >= high || y < low || y >= high) {
        outside += !white;
      } else {
        inside += !white;
        const double dx = x + 0.5 - 256, dy = y + 0.5 - 256;
        beyondCircle += !white && dx * dx + dy * dy > 204.8 * 204.8;
      }
    }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(beyondCircle, 0);
  EXPECT_GT(inside, 289 * 289 / 2);

  // The manifest, as a browser's JSON reader sees it.
  const ProcessResult manifest = RunProcess(
      {"/usr/bin/python3", "-c",
       "import json, sys\nm = json.load(open(sys.argv[1]))\n"
       "print(m['name'], '|', m['short_name'])\n"
       "for i in m['icons']:\n"
       "    print(i['src'], i['sizes'], i['type'], i.get('purpose', '-'))\n",
       site + "/site.webmanifest"});
  ASSERT_EQ(manifest.exitCode, 0) << manifest.err;
  EXPECT_EQ(manifest.out,
            "Badge \"B\" | Badge \"B\"\n"
            "icon-192.png 192x192 image/png -\n"
            "icon-512.png 512x512 image/png -\n"
            "icon-maskable-512.png 512x512 image/png maskable\n");
}

TEST(FaviconCommand, BackgroundColourAndAPictureThatIsNoDrawing) {
  ScratchFolder dir;
  const std::string site = dir / "site";
  fs::create_directory(site);
  WriteFile(site + "/icon-192.png", Bytes{'o', 'l', 'd'});  // replaced
  const ProcessResult run = Cli({"favicon", Fixture("pictures/circle_transparent.gif"), "-o", site,
                                 "--background", "#336699"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(site + "/icon.svg"));
  EXPECT_FALSE(Contains(run.out, "icon.svg"));
  // Favicons stay 8-bit RGBA (RGB where opaque) however few colours they hold.
  EXPECT_EQ(PillowMode(site + "/icon-192.png"), "192x192 RGBA PNG\n");
  // The circle's transparent surround (its one-pixel grey frame aside) shows the background.
  EXPECT_EQ(ReadWithPillow(site + "/icon-192.png").Channel(10, 90, 3), 0);
  EXPECT_TRUE(PixelIs(ReadWithPillow(site + "/apple-touch-icon.png"), 10, 90, {0x33, 0x66, 0x99, 255}));
  EXPECT_TRUE(PixelIs(ReadWithPillow(site + "/icon-maskable-512.png"), 0, 0, {0x33, 0x66, 0x99, 255}));
}

TEST(FaviconCommand, WrongUsageAndUnreadablePicturesWriteNothing) {
  ScratchFolder dir;
  const std::string svg = Fixture("metafiles/badge.svg");
  WriteFile(dir / "file", Bytes{1});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> table = {
      {{"favicon", svg, "-o", dir / "a", "--background", "mauvish"}, 2, "takes a colour"},
      {{"favicon", svg, "-o", dir / "a", "--background", "#80ff0000"}, 2, "must be opaque"},
      {{"favicon", svg, "-o", dir / "file"}, 2, "is a file"},
      {{"favicon", svg}, 2, "no output folder"},
      {{"favicon", svg, "-o", "-"}, 2, "needs a folder"},
      {{"favicon", dir / "missing.png", "-o", dir / "a"}, 1, "missing.png"},
      {{"favicon", dir / "file", "-o", dir / "a"}, 1, "brennixico-cli: "},
  };
  for (const Case& c : table) {
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.status) << c.args.back() << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(dir / "a")) << c.says;
  }
}

}  // namespace
