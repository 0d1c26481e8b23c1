// brennixico-cli info and render, judged against icoutils and Pillow on the real icons.
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "tests/icon/icon_test_util.h"

using namespace icontest;

namespace {

// Prepends the program path BRX_CLI to the arguments and runs it. The vector is taken by value, so
// the insert never changes the caller's list.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BRX_CLI);
  return RunProcess(args);
}

// For each fixture icon, runs `info` and `icotool -l`. Each of our entry lines is rewritten into
// icotool's format, and the whole list must equal icotool's output line for line. The stored
// fields are also checked against the icon's directory bytes. Every fixture is expected to hold
// exactly ten images.
TEST(CliInfo, ListsWhatIcotoolLists) {
  for (const auto& path : FixtureIcons()) {
    SCOPED_TRACE(path.filename().string());
    const ProcessResult ours = Cli({"info", path.string()});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    // icotool is called by its absolute path, and both runs must succeed before any output is
    // compared.
    const ProcessResult peer = RunProcess({"/usr/bin/icotool", "-l", path.string()});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;

    std::istringstream lines(ours.out);
    std::string line;
    // The first two lines are fixed headers, and every later line must be an image entry that
    // matches ourLine.
    std::getline(lines, line);
    EXPECT_EQ(line, "icon file: yes");
    std::getline(lines, line);
    EXPECT_EQ(line, "images: 10");
    // A stored 0 is shown as it is stored and as it is read: "0 (256)".
    const std::regex ourLine(
        R"((\d+): width=(\d+)( \(256\))? height=(\d+)( \(256\))? colourcount=(\d+) planes=(\d+) bitcount=(\d+) size=(\d+) offset=(\d+) format=(bmp|png))");
    // Holds one icotool-style line per image, in the order we list them.
    std::vector<std::string> translated;
    const Bytes file = ReadFile(path);
    while (std::getline(lines, line)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, ourLine)) << line;
      // Group 3 is the " (256)" suffix. It must appear exactly when the stored width is 0, and
      // group 5 does the same for the height.
      EXPECT_EQ(m[3].matched, std::stoi(m[2]) == 0) << line;
      EXPECT_EQ(m[5].matched, std::stoi(m[4]) == 0) << line;
      // icotool shows 0 as 256 and the palette size as 2^bits up to 8 bits.
      const int width = std::stoi(m[2]) == 0 ? 256 : std::stoi(m[2]);
      const int height = std::stoi(m[4]) == 0 ? 256 : std::stoi(m[4]);
      const int colours = std::stoi(m[6]);
      const int bits = std::stoi(m[8]);
      // A nonzero colourcount is used as it is. Otherwise, for example, bitcount 4 gives 1 << 4 =
      // 16 and bitcount 32 gives 0.
      const int palette = colours != 0 ? colours : (bits <= 8 ? 1 << bits : 0);
      translated.push_back(
          "--icon --index=" + std::string(m[1]) + " --width=" + std::to_string(width) +
          " --height=" + std::to_string(height) + " --bit-depth=" + std::to_string(bits) +
          " --palette-size=" + std::to_string(palette));
      // The stored values, checked against the file's own bytes.
      const std::size_t at = 6 + 16 * (std::stoul(m[1]) - 1);
      // Each directory entry is 16 bytes after the 6-byte header, and the index is 1-based, so
      // image 3 sits at 6 + 32 = 38. Width is at +0, height at +1, the little-endian size at +8
      // and the offset at +12; only the low three bytes of each are compared.
      EXPECT_EQ(std::stoi(m[2]), file[at]);
      EXPECT_EQ(std::stoi(m[4]), file[at + 1]);
      EXPECT_EQ(std::stoul(m[9]), file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16);
      const std::size_t offset = std::stoul(m[10]);
      EXPECT_EQ(offset, file[at + 12] | file[at + 13] << 8 | file[at + 14] << 16);
      // A PNG block begins with the PNG signature, whose bytes 1 and 2 are 'P' and 'N'. format=png
      // must agree with that.
      EXPECT_EQ(m[11] == "png", file[offset + 1] == 'P' && file[offset + 2] == 'N');
    }
    std::vector<std::string> expected;
    std::istringstream peerLines(peer.out);
    while (std::getline(peerLines, line)) expected.push_back(line);
    // Both the content and the order must match icotool exactly.
    EXPECT_EQ(translated, expected);
  }
}

// Every image of every real icon, colour and mask, against Pillow's decoding.
TEST(CliRender, EveryImageMatchesPillow) {
  // Renders all ten images of each fixture twice, as colour and as mask, into files named
  // n_colour.png and n_mask.png. judge_render.py then compares that folder against Pillow's
  // decoding of the same icon.
  for (const auto& path : FixtureIcons()) {
    SCOPED_TRACE(path.filename().string());
    ScratchFolder dir;
    for (int n = 1; n <= 10; ++n) {
      for (const bool mask : {false, true}) {
        const auto out = dir / (std::to_string(n) + (mask ? "_mask.png" : "_colour.png"));
        std::vector<std::string> args = {"render",          path.string(), "--index",
                                         std::to_string(n), "-o",          out.string()};
        if (mask) args.push_back("--mask");
        const ProcessResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
      }
    }
    // The script receives the icon and the folder. Exit status 0 is its verdict that everything
    // matched.
    const ProcessResult judge =
        RunProcess({"/usr/bin/python3", std::string(BRX_SOURCE_DIR) + "/tests/icon/judge_render.py",
                    path.string(), dir.Path().string()});
    EXPECT_EQ(judge.exitCode, 0) << judge.out << judge.err;
    // "image 10:" in the report shows the script reached the last image. The regex that follows
    // needs at least one nonzero count of partly transparent pixels.
    EXPECT_NE(judge.out.find("image 10:"), std::string::npos) << judge.out;
    // The 32-bit and PNG images have edges that are partly transparent, and keep them.
    EXPECT_TRUE(std::regex_search(judge.out, std::regex(R"(\([1-9]\d* partly transparent\))")))
        << judge.out;
  }
}

// render --all: one file per image, named as image extractors name them, each the same as the
// image rendered on its own.
TEST(CliRender, AllImagesIntoAFolder) {
  // Uses the first fixture. Its raw bytes give the width, height and bit count that the expected
  // file names are built from.
  const auto path = FixtureIcons().front();
  const Bytes file = ReadFile(path);
  ScratchFolder dir;
  for (const bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "masks" : "colours");
    // The trailing empty component adds a separator, so -o names a folder. The folder does not
    // exist beforehand; the CLI has to create it for the iterator below to work.
    const auto folder = dir / (mask ? "masks" : "colours") / "";
    std::vector<std::string> args = {"render", path.string(), "--all", "-o", folder.string()};
    if (mask) args.push_back("--mask");
    const ProcessResult all = Cli(args);
    ASSERT_EQ(all.exitCode, 0) << all.err;
    std::size_t files = 0;
    // Exactly ten entries means one file per image and nothing else.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 10u);
    for (int n = 1; n <= 10; ++n) {
      const std::size_t at = 6 + 16 * static_cast<std::size_t>(n - 1);
      // A stored 0 means 256, and the bit count is the little-endian word at +6. For example,
      // image 3 gives stem_3_48x48_8bit.png, or …_8bit_mask.png for masks.
      const int width = file[at] == 0 ? 256 : file[at];
      const int height = file[at + 1] == 0 ? 256 : file[at + 1];
      const int bits = file[at + 6] | file[at + 7] << 8;
      const std::string name = path.stem().string() + "_" + std::to_string(n) + "_" +
                               std::to_string(width) + "x" + std::to_string(height) + "_" +
                               std::to_string(bits) + "bit" + (mask ? "_mask" : "") + ".png";
      SCOPED_TRACE(name);
      ASSERT_TRUE(std::filesystem::exists(folder / name));
      // single.png is overwritten on each pass. The --all output must equal it byte for byte.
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
  // With a single index and a folder target, the output takes the same generated name.
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // Compares against the --all colour output, which also fixes image 3 of this fixture as 48x48 at
  // 8 bits.
  EXPECT_EQ(ReadFile(dir / "one" / (path.stem().string() + "_3_48x48_8bit.png")),
            ReadFile(dir / "colours" / (path.stem().string() + "_3_48x48_8bit.png")));

  // --all needs a folder, and is no company for --index.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", path.string(), "--all", "-o", (dir / "x.png").string()},
        std::vector<std::string>{"render", path.string(), "--all", "-o", "-"},
        std::vector<std::string>{"render", path.string(), "--all", "-i", "2", "-o",
                                 (dir / "more").string()}}) {
    // Each of these is a usage error, exit status 2: --all into a file name, --all to stdout "-",
    // and --all combined with -i.
    const ProcessResult refused = Cli(args);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
  }
  // Refused runs must leave nothing behind, not even the folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "more"));
}

// Builds a 16x16, 24-bit icon with our own library. Its top half is grey, and the expectations
// below show that grey becomes transparent in the mask. The icon is then rendered to BMP and to
// PNG.
TEST(CliRender, WritesBmpByExtensionAndOurOwnIcons) {
  ScratchFolder dir;
  cFileIcon icon;
  icon.AddImage(16, 16, 24);
  Surface source(16, 16, RGB(10, 20, 30));
  // The top 8 rows are grey and the bottom 8 keep RGB(10, 20, 30).
  source.FillRect(0, 0, 16, 8, RGB(150, 150, 150));
  icon.SetIconFromBitmap(source, 1, 0, 0, true, RGB(150, 150, 150));
  ASSERT_TRUE(icon.SaveIcon((dir / "ours.ico").string()));

  // The uppercase ".BMP" still selects BMP output, so the extension is matched regardless of case.
  const ProcessResult r =
      Cli({"render", (dir / "ours.ico").string(), "-o", (dir / "ours.BMP").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes bmp = ReadFile(dir / "ours.BMP");
  // A BMP needs at least the 14-byte file header and the 40-byte info header, and must be larger
  // than that.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Pillow reads it back: 16 x 16, black above, our colour below.
  const ProcessResult check =
      RunProcess({"/usr/bin/python3", "-c",
                  "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                  "print(im.size, im.getpixel((0, 0)), im.getpixel((15, 15)))",
                  (dir / "ours.BMP").string()});
  // BMP has no alpha here, so transparent pixels come out black. Pixel (15, 15), in the bottom
  // half, keeps the source colour.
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
  // (15, 7) is the last row of the transparent half and (0, 8) the first opaque row, which pins
  // the boundary exactly.
  EXPECT_EQ(alpha.out, "RGBA (0, 0, 0, 0) (0, 0, 0, 0) (10, 20, 30, 255)\n") << alpha.err;
}

// Table-driven. Runtime failures exit with 1, usage errors with 2, and --help with 0, each with
// exact or prefix-matched stdout and stderr.
TEST(CliErrors, MessagesAndExitStatus) {
  ScratchFolder dir;
  // A six-byte text file that cannot pass as an icon.
  WriteFile(dir / "text.ico", {'H', 'e', 'l', 'l', 'o', '\n'});
  const std::string text = (dir / "text.ico").string();
  const std::string icon = FixtureIcons().front().string();
  // One image whose block is 40 bytes of zeros: no bitmap header at all.
  Bytes damaged = IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 32, 40, 22}});
  // Appends the 40 zero bytes after the header and the single directory entry.
  damaged.resize(damaged.size() + 40, 0);
  WriteFile(dir / "damaged.ico", damaged);
  const std::string bad = (dir / "damaged.ico").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, or "*" for any
    std::string err;  // exact, or a prefix ending in "*"
  };
  // Shared middle of every "not an icon" message. Each case appends its own note naming what the
  // file looks like.
  const std::string notIcon =
      ": error 0x8004041A: Failed to load icon: File is not icon type (reserved member is 0)";
  const std::string photo = std::string(BRX_FIXTURES) + "/pictures/rose.jpg";
  const Case cases[] = {
      {{"info", text},
       1,
       "icon file: no\n",
       "brennixico-cli: " + text + notIcon + " (this is a text file, not an icon file)\n"},
      {{"info", photo},
       1,
       "icon file: no\n",
       "brennixico-cli: " + photo + notIcon + " (this is a JPEG picture, not an icon file)\n"},
      {{"render", text, "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + text + notIcon + " (this is a text file, not an icon file)\n"},
      {{"info", (dir / "missing.ico").string()},
       1,
       "icon file: no\n",
       "brennixico-cli: " + (dir / "missing.ico").string() +
           ": cannot open the icon file (No such file or directory)\n"},
      {{"info", dir.Path().string()},
       1,
       "icon file: no\n",
       "brennixico-cli: " + dir.Path().string() + ": cannot open the icon file (Is a directory)\n"},
      {{"render", icon, "--index", "11", "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + icon +
           ": error 9: Subscript out of range (there is no image 11: the icon has 10 images, 1 "
           "to 10)\n"},
      {{"render", icon, "--index", "0", "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + icon +
           ": error 9: Subscript out of range (there is no image 0: the icon has 10 images, 1 "
           "to 10)\n"},
      {{"render", icon, "-o", (dir / "no" / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + (dir / "no" / "x.png").string() +
           ": cannot write the file (No such file or directory)\n"},
      {{"render", bad, "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + bad +
           ": image 1 cannot be decoded (its data are damaged, or of a kind this program does "
           "not read)\n"},
      {{"info"}, 2, "", "usage: brennixico-cli info FILE*"},
      {{"info", icon, icon}, 2, "", "usage: brennixico-cli info FILE*"},
      {{"info", "-x"},
       2,
       "",
       "usage: brennixico-cli info FILE\nbrennixico-cli: unknown option -x\n"},
      {{"render", icon}, 2, "", "usage: brennixico-cli render FILE*"},
      {{"render", icon, "--index", "one", "-o", "x.png"},
       2,
       "",
       "usage: brennixico-cli render FILE*"},
      {{"render", icon, "--frobnicate", "-o", "x.png"},
       2,
       "",
       "usage: brennixico-cli render FILE*"},
      {{"info", "--help"},
       0,
       "list the images of an icon file\n\nusage: brennixico-cli info FILE*",
       ""},
      {{"render", "--help"}, 0, "draw images of an icon file*", ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments, each followed by a space, so a failure names the exact command line.
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    // A trailing '*' turns want into a prefix, so "usage: brennixico-cli info FILE*" accepts any
    // text after FILE. An empty want requires empty output.
    auto matches = [](const std::string& actual, const std::string& want) {
      if (!want.empty() && want.back() == '*')
        return actual.starts_with(want.substr(0, want.size() - 1));
      return actual == want;
    };
    EXPECT_TRUE(matches(r.out, c.out)) << r.out;
    EXPECT_TRUE(matches(r.err, c.err)) << r.err;
  }
  // No failing case may have written x.png.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
