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
      // The "(256)" suffix appears exactly when the stored value is 0.
      EXPECT_EQ(m[3].matched, std::stoi(m[2]) == 0) << line;
      EXPECT_EQ(m[5].matched, std::stoi(m[4]) == 0) << line;
      // icotool shows 0 as 256 and the palette size as 2^bits up to 8 bits.
      const int width = std::stoi(m[2]) == 0 ? 256 : std::stoi(m[2]);
      const int height = std::stoi(m[4]) == 0 ? 256 : std::stoi(m[4]);
      const int colours = std::stoi(m[6]);
      const int bits = std::stoi(m[8]);
      // A stored colour count is kept. Otherwise 4 bits give 16, 8 bits give 256, and 32 bits give
      // 0.
      const int palette = colours != 0 ? colours : (bits <= 8 ? 1 << bits : 0);
      translated.push_back(
          "--icon --index=" + std::string(m[1]) + " --width=" + std::to_string(width) +
          " --height=" + std::to_string(height) + " --bit-depth=" + std::to_string(bits) +
          " --palette-size=" + std::to_string(palette));
      // The stored values, checked against the file's own bytes.
      const std::size_t at = 6 + 16 * (std::stoul(m[1]) - 1);
      EXPECT_EQ(std::stoi(m[2]), file[at]);
      EXPECT_EQ(std::stoi(m[4]), file[at + 1]);
      // Size and offset are little-endian at bytes 8 and 12 of the entry. Only their three low
      // bytes are compared.
      EXPECT_EQ(std::stoul(m[9]), file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16);
      const std::size_t offset = std::stoul(m[10]);
      EXPECT_EQ(offset, file[at + 12] | file[at + 13] << 8 | file[at + 14] << 16);
      // A PNG image's data begin with 0x89 'P' 'N' 'G', so bytes 1 and 2 tell the formats apart.
      EXPECT_EQ(m[11] == "png", file[offset + 1] == 'P' && file[offset + 2] == 'N');
    }
    std::vector<std::string> expected;
    std::istringstream peerLines(peer.out);
    while (std::getline(peerLines, line)) expected.push_back(line);
    // The lines must match icotool's one for one and in the same order.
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
  const std::string photo = std::string(BRX_FIXTURES) + "/pictures/rose.jpg";
  WriteFile(dir / "empty.ico", {});
  const std::string empty = (dir / "empty.ico").string();
  // Nothing on standard output for a file that cannot be read; one plain sentence on standard
  // error, the class's number and text only with -v.
  const Case cases[] = {
      {{"info", text}, 1, "", "brennixico-cli: " + text + ": not an icon file (it is a text file)\n"},
      {{"info", photo},
       1,
       "",
       "brennixico-cli: " + photo + ": not an icon file (it is a JPEG picture)\n"},
      {{"info", "-v", photo},
       1,
       "",
       "brennixico-cli: " + photo +
           ": not an icon file (it is a JPEG picture) [error 0x8004041A: Failed to load icon: File "
           "is not icon type (reserved member is 0)]\n"},
      {{"info", empty}, 1, "", "brennixico-cli: " + empty + ": not an icon file (it is empty)\n"},
      {{"render", text, "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + text + ": not an icon file (it is a text file)\n"},
      {{"info", (dir / "missing.ico").string()},
       1,
       "",
       "brennixico-cli: " + (dir / "missing.ico").string() +
           ": cannot read the file (No such file or directory)\n"},
      {{"render", dir.Path().string(), "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + dir.Path().string() + ": a folder; give the icon files in it\n"},
      {{"render", icon, "--index", "11", "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + icon + ": there is no image 11; the file has 10\n"},
      {{"render", icon, "--index", "0", "-o", (dir / "x.png").string()},
       1,
       "",
       "brennixico-cli: " + icon + ": there is no image 0; the file has 10\n"},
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
      {{"info", "-x"}, 2, "", "usage: brennixico-cli info FILE*"},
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
       "list the images of icon, cursor and animated cursor files\n\nusage: brennixico-cli "
       "info FILE*",
       ""},
      {{"render", "--help"}, 0, "draw images of an icon file*", ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    // A trailing "*" matches by prefix, so "*" alone accepts any text.
    auto matches = [](const std::string& actual, const std::string& want) {
      if (!want.empty() && want.back() == '*')
        return actual.starts_with(want.substr(0, want.size() - 1));
      return actual == want;
    };
    EXPECT_TRUE(matches(r.out, c.out)) << r.out;
    EXPECT_TRUE(matches(r.err, c.err)) << r.err;
  }
  // Every render that names x.png fails, so the file must never have been written.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace

namespace {

// Several files and folders: each file's lines under its name; --json, one object a file; a file
// that cannot be read says so on standard error alone, and the others are still listed.
TEST(CliInfo, ManyFilesAndJson) {
  ScratchFolder dir;
  const std::string icon = FixtureIcons().front().string();
  std::filesystem::create_directory(dir / "in");
  std::filesystem::copy_file(icon, dir / "in" / "a.ico");
  // b.ico holds the two bytes "no" and must be reported as a text file. c.txt must not be listed,
  // and no error is expected for it.
  WriteFile(dir / "in" / "b.ico", {'n', 'o'});
  WriteFile(dir / "in" / "c.txt", {'x'});
  const std::string single = Cli({"info", icon}).out;
  const ProcessResult run = Cli({"info", (dir / "in").string(), icon});
  // One file in the folder could not be read, so the run exits with 1 even though the others are
  // listed.
  EXPECT_EQ(run.exitCode, 1);
  // Each file's lines sit under its name followed by ':', and a blank line separates one file from
  // the next. The folder's files come before the icon named after it.
  EXPECT_EQ(run.out, (dir / "in" / "a.ico").string() + ":\n" + single + "\n" + icon + ":\n" + single);
  EXPECT_EQ(run.err, "brennixico-cli: " + (dir / "in" / "b.ico").string() +
                         ": not an icon file (it is a text file)\n");

  const ProcessResult json = Cli({"info", "--json", icon, icon});
  EXPECT_EQ(json.exitCode, 0);
  // One object per line, each holding exactly ten images; the comma after the last image is
  // optional.
  const std::regex object(
      R"re(\{"file":"[^"]+","images":\[(\{"width":\d+,"height":\d+,"colourcount":\d+,"planes":\d+,"bitcount":\d+,"size":\d+,"offset":\d+,"format":"(bmp|png)"\},?){10}\]\})re");
  std::istringstream lines(json.out);
  int objects = 0;
  for (std::string line; std::getline(lines, line); ++objects)
    EXPECT_TRUE(std::regex_match(line, object)) << line;
  EXPECT_EQ(objects, 2);
  // A stored 0 is the 256 readers take it for.
  EXPECT_NE(json.out.find("{\"width\":256,\"height\":256,"), std::string::npos) << json.out;
}

}  // namespace
