// brennixico-cli render, judged against Pillow on the real icons.
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "tests/cli/cli_test_util.h"
#include "tests/icon/icon_test_util.h"

using namespace clitest;
using namespace icontest;

namespace {

// Every image of every real icon, colour and mask, against Pillow's decoding.
TEST(CliRender, EveryImageMatchesPillow) {
  // Every fixture icon must hold at least ten images, since each of indexes 1 to 10 is rendered as
  // colour and as mask and each run must exit 0.
  for (const auto& path : FixtureIcons()) {
    SCOPED_TRACE(path.filename().string());
    ScratchFolder dir;
    for (int n = 1; n <= 10; ++n) {
      for (const bool mask : {false, true}) {
        // Files are named n_colour.png and n_mask.png in a folder of their own per icon. The judge
        // script is given that folder.
        const auto out = dir / (std::to_string(n) + (mask ? "_mask.png" : "_colour.png"));
        std::vector<std::string> args = {"render",          path.string(), "--index",
                                         std::to_string(n), "-o",          out.string()};
        if (mask) args.push_back("--mask");
        const ProcessResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
      }
    }
    // The judge gets the icon's path and the folder of renders. It must exit 0, and its output
    // must reach image 10.
    const ProcessResult judge =
        RunProcess({"/usr/bin/python3", std::string(BRX_SOURCE_DIR) + "/tests/cli/judge_render.py",
                    path.string(), dir.Path().string()});
    EXPECT_EQ(judge.exitCode, 0) << judge.out << judge.err;
    EXPECT_NE(judge.out.find("image 10:"), std::string::npos) << judge.out;
    // The 32-bit and PNG images have edges that are partly transparent, and keep them.
    EXPECT_TRUE(std::regex_search(judge.out, std::regex(R"(\([1-9]\d* partly transparent\))")))
        << judge.out;
  }
}

// render --all: one file per image, named as image extractors name them, each the same as the
// image rendered on its own.
TEST(CliRender, AllImagesIntoAFolder) {
  // Only the first fixture icon is used, and its bytes are read so the expected names can be
  // worked out from its own directory.
  const auto path = FixtureIcons().front();
  const Bytes file = ReadFile(path);
  ScratchFolder dir;
  for (const bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "masks" : "colours");
    // Appending "" adds a trailing separator, which marks -o as a folder.
    const auto folder = dir / (mask ? "masks" : "colours") / "";
    std::vector<std::string> args = {"render", path.string(), "--all", "-o", folder.string()};
    if (mask) args.push_back("--mask");
    const ProcessResult all = Cli(args);
    ASSERT_EQ(all.exitCode, 0) << all.err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 10u);
    for (int n = 1; n <= 10; ++n) {
      // Directory entries are 16 bytes after the 6-byte header, so image 3's entry starts at
      // 6+32=38.
      const std::size_t at = 6 + 16 * static_cast<std::size_t>(n - 1);
      // A width or height byte of 0 means 256, as the ICO format has it.
      const int width = file[at] == 0 ? 256 : file[at];
      const int height = file[at + 1] == 0 ? 256 : file[at + 1];
      // Entry bytes 6 and 7 hold the bit count, little-endian.
      const int bits = file[at + 6] | file[at + 7] << 8;
      // Numbers padded to the count's width, so "_10_" sorts after "_09_".
      const std::string name = path.stem().string() + (n < 10 ? "_0" : "_") + std::to_string(n) +
                               "_" +
                               std::to_string(width) + "x" + std::to_string(height) + "_" +
                               std::to_string(bits) + "bit" + (mask ? "_mask" : "") + ".png";
      // An example name is stem_03_48x48_8bit.png, with _mask added before the extension for
      // masks.
      SCOPED_TRACE(name);
      ASSERT_TRUE(std::filesystem::exists(folder / name));
      // Each image is rendered again to the same single.png, overwriting it, and compared byte for
      // byte with its --all file.
      const auto single = dir / "single.png";
      std::vector<std::string> one = {"render",          path.string(), "-i",
                                      std::to_string(n), "-o",          single.string()};
      if (mask) one.push_back("--mask");
      ASSERT_EQ(Cli(one).exitCode, 0);
      EXPECT_EQ(ReadFile(folder / name), ReadFile(single));
    }
  }
  // One image into a folder takes the same name.
  const ProcessResult one = Cli({"render", path.string(), "-i", "3", "-o", (dir / "one" / "").string()});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(ReadFile(dir / "one" / (path.stem().string() + "_03_48x48_8bit.png")),
            ReadFile(dir / "colours" / (path.stem().string() + "_03_48x48_8bit.png")));

  // --all needs a folder, and is no company for --index.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", path.string(), "--all", "-o", (dir / "x.png").string()},
        std::vector<std::string>{"render", path.string(), "--all", "-o", "-"},
        std::vector<std::string>{"render", path.string(), "--all", "-i", "2", "-o",
                                 (dir / "more").string()}}) {
    const ProcessResult refused = Cli(args);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "more"));
}

// A 16 x 16, 24-bit icon is built with the library's own classes. The top half is painted in the
// grey that is also passed last to SetIconFromBitmap, and the checks below show that half comes
// out masked.
TEST(CliRender, WritesBmpByExtensionAndOurOwnIcons) {
  ScratchFolder dir;
  cFileIcon icon;
  icon.AddImage(16, 16, 24);
  Surface source(16, 16, RGB(10, 20, 30));
  source.FillRect(0, 0, 16, 8, RGB(150, 150, 150));
  icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));
  // SaveIcon reports success as a bool, and a false stops the test here.
  ASSERT_TRUE(icon.SaveIcon((dir / "ours.ico").string()));

  const ProcessResult r =
      Cli({"render", (dir / "ours.ico").string(), "-o", (dir / "ours.BMP").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes bmp = ReadFile(dir / "ours.BMP");
  // More than 54 bytes: a BMP file header of 14 bytes plus a 40-byte info header, before any
  // pixels.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Pillow reads it back: 16 x 16, black above, our colour below.
  const ProcessResult check =
      RunProcess({"/usr/bin/python3", "-c",
                  "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                  "print(im.size, im.getpixel((0, 0)), im.getpixel((15, 15)))",
                  (dir / "ours.BMP").string()});
  // BMP keeps no alpha, so the masked top half reads as black. Pixel (15,15) is in the bottom
  // half.
  EXPECT_EQ(check.out, "(16, 16) (0, 0, 0) (10, 20, 30)\n") << check.err;

  // As PNG, the mask's transparent pixels are transparent.
  const ProcessResult png =
      Cli({"render", (dir / "ours.ico").string(), "-o", (dir / "ours.png").string()});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  const ProcessResult alpha =
      RunProcess({"/usr/bin/python3", "-c",
                  "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "print(im.mode, im.getpixel((0, 0)), im.getpixel((15, 7)), im.getpixel((0, 8)))",
                  (dir / "ours.png").string()});
  // (0,0) and (15,7) lie in the masked top half, which ends at row 7. (0,8) opens the opaque
  // bottom half.
  EXPECT_EQ(alpha.out, "RGBA (0, 0, 0, 0) (0, 0, 0, 0) (10, 20, 30, 255)\n") << alpha.err;
}

}  // namespace
