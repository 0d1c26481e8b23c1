// brennixico-cli info, judged against icoutils on the real icons, and the errors of info and
// render.
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "tests/cli/cli_test_util.h"
#include "tests/icon/icon_test_util.h"

using namespace clitest;
using namespace icontest;

namespace {

TEST(CliInfo, ListsWhatIcotoolLists) {
  for (const auto& path : FixtureIcons()) {
    SCOPED_TRACE(path.filename().string());
    const ProcessResult ours = Cli({"info", path.string()});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const ProcessResult peer = RunProcess({"/usr/bin/icotool", "-l", path.string()});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;

    std::istringstream lines(ours.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "format: icon (ICO)");
    std::getline(lines, line);
    EXPECT_EQ(line, "icon file: yes");
    std::getline(lines, line);
    EXPECT_EQ(line, "images: 10");
    // A stored 0 is shown as it is stored and as it is read: "0 (256)".
    const std::regex ourLine(
        R"((\d+): width=(\d+)( \(256\))? height=(\d+)( \(256\))? colourcount=(\d+) planes=(\d+) bitcount=(\d+) size=(\d+) offset=(\d+) format=(bmp|png))");
    std::vector<std::string> translated;
    const Bytes file = ReadFile(path);
    while (std::getline(lines, line)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, ourLine)) << line;
      EXPECT_EQ(m[3].matched, std::stoi(m[2]) == 0) << line;
      EXPECT_EQ(m[5].matched, std::stoi(m[4]) == 0) << line;
      // icotool shows 0 as 256 and the palette size as 2^bits up to 8 bits.
      const int width = std::stoi(m[2]) == 0 ? 256 : std::stoi(m[2]);
      const int height = std::stoi(m[4]) == 0 ? 256 : std::stoi(m[4]);
      const int colours = std::stoi(m[6]);
      const int bits = std::stoi(m[8]);
      const int palette = colours != 0 ? colours : (bits <= 8 ? 1 << bits : 0);
      translated.push_back(
          "--icon --index=" + std::string(m[1]) + " --width=" + std::to_string(width) +
          " --height=" + std::to_string(height) + " --bit-depth=" + std::to_string(bits) +
          " --palette-size=" + std::to_string(palette));
      // The stored values, checked against the file's own bytes.
      const std::size_t at = 6 + 16 * (std::stoul(m[1]) - 1);
      EXPECT_EQ(std::stoi(m[2]), file[at]);
      EXPECT_EQ(std::stoi(m[4]), file[at + 1]);
      EXPECT_EQ(std::stoul(m[9]), file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16);
      const std::size_t offset = std::stoul(m[10]);
      EXPECT_EQ(offset, file[at + 12] | file[at + 13] << 8 | file[at + 14] << 16);
      EXPECT_EQ(m[11] == "png", file[offset + 1] == 'P' && file[offset + 2] == 'N');
    }
    std::vector<std::string> expected;
    std::istringstream peerLines(peer.out);
    while (std::getline(peerLines, line)) expected.push_back(line);
    EXPECT_EQ(translated, expected);
  }
}

// The errors of info and render, which read an icon file the same way.
TEST(CliErrors, MessagesAndExitStatus) {
  ScratchFolder dir;
  WriteFile(dir / "text.ico", {'H', 'e', 'l', 'l', 'o', '\n'});
  const std::string text = (dir / "text.ico").string();
  const std::string icon = FixtureIcons().front().string();
  // One image whose block is 40 bytes of zeros: no bitmap header at all.
  Bytes damaged = IcoHeader(0, 1, 1, {{16, 16, 0, 0, 1, 32, 40, 22}});
  damaged.resize(damaged.size() + 40, 0);
  WriteFile(dir / "damaged.ico", damaged);
  const std::string bad = (dir / "damaged.ico").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, or "*" for any
    std::string err;  // exact, or a prefix ending in "*"
  };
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
       "list the images of an icon, cursor or animated cursor file\n\nusage: brennixico-cli info FILE*",
       ""},
      {{"render", "--help"}, 0, "draw images of an icon file*", ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    auto matches = [](const std::string& actual, const std::string& want) {
      if (!want.empty() && want.back() == '*')
        return actual.starts_with(want.substr(0, want.size() - 1));
      return actual == want;
    };
    EXPECT_TRUE(matches(r.out, c.out)) << r.out;
    EXPECT_TRUE(matches(r.err, c.err)) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
