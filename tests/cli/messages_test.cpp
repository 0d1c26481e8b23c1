// What brennixico-cli says when something goes wrong: one plain sentence naming the file, the
// same on every path, the classes' numbers and texts only with -v, a usage line only for a
// usage mistake, and "did you mean" for a slip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/cli/cli_test_util.h"
#include "tests/support/pe_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// A program with a version resource and no icons.
Bytes ProgramWithoutIcons() {
  using namespace petest;
  Tree tree(1);
  // Tree, Raw and Data come from petest: 32 zero bytes are placed in the resource section, and a
  // data entry is made that points at them by RVA, the section's RVA plus their offset.
  const std::uint32_t at = tree.Raw(Bytes(32, 0));
  const std::uint32_t data = tree.Data(kSectionRva + at, 32);
  // The root holds only resource type 16, the version type, with one name 1 and one language 0
  // leaf. There is no icon type, so extract finds no icons and makes no output folder.
  tree.Root({{16, Tree::kDir | tree.Directory({{1, Tree::kDir | tree.Directory({{0, data}})}})}});
  return MakePe(true, tree.bytes());
}

// Every case runs the CLI once, then checks four things: the exit status, the whole of standard
// error, an empty standard output, and that an "error N:" class number appears exactly when "-v"
// is among the arguments.
TEST(CliMessages, EachMistakeHasOneSentenceAndItsStatus) {
  ScratchFolder dir;
  const std::string d = dir.Path().string();
  WriteFile(dir / "empty.ico", {});
  WriteFile(dir / "notes.txt", {'h', 'i', '\n'});
  WriteFile(dir / "bare.exe", ProgramWithoutIcons());
  // The 300 on the only colour line is over 255, which gives the overflow message. The LF line
  // ends and the JASC-PAL header are read without complaint.
  std::ofstream(dir / "lf.pal") << "JASC-PAL\n0100\n1\n300 0 0\n";
  // An empty folder: info finds no icon files in it, and render refuses a folder given as its
  // input.
  fs::create_directory(dir / "wild");
  const std::string icon = Fixture("icons/multi_10_images_b.ico");
  const std::string rose = Fixture("pictures/rose.jpg");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  // Usage mistakes on convert's options print this line first and then the message. Command and
  // action slips print no convert line.
  const std::string usageConvert = "usage: brennixico-cli convert PICTURE|FOLDER|-... -o OUT [...]\n";
  const Case cases[] = {
      {{"info", d + "/empty.ico"}, 1,
       "brennixico-cli: " + d + "/empty.ico: not an icon file (it is empty)\n"},
      {{"info", d + "/notes.txt"}, 1,
       "brennixico-cli: " + d + "/notes.txt: not an icon file (it is a text file)\n"},
      {{"info", d + "/gone.ico"}, 1,
       "brennixico-cli: " + d + "/gone.ico: cannot read the file (No such file or directory)\n"},
      {{"info", d + "/wild"}, 1,
       "brennixico-cli: " + d + "/wild: there are no icon files in this folder (none ends in .ico, .cur, .ani or .icns)\n"},
      {{"check", d + "/empty.ico"}, 1,
       "brennixico-cli: " + d + "/empty.ico: not an icon file (it is empty)\n"},
      {{"render", icon, "-i", "11", "-o", d + "/x.png"}, 1,
       "brennixico-cli: " + icon + ": there is no image 11; the file has 10\n"},
      {{"render", icon, "-v", "-i", "11", "-o", d + "/x.png"}, 1,
       "brennixico-cli: " + icon +
           ": there is no image 11; the file has 10 [error 9: Subscript out of range]\n"},
      {{"render", d + "/wild", "-o", d + "/x.png"}, 1,
       "brennixico-cli: " + d + "/wild: a folder; give the icon files in it\n"},
      {{"convert", rose, "-o", d + "/no/x.ico"}, 1,
       "brennixico-cli: " + d + "/no/x.ico: cannot write the file (No such file or directory)\n"},
      {{"convert", rose, "--wizard", "-o", d + "/no/x.ico"}, 1,
       "brennixico-cli: " + d + "/no/x.ico: cannot write the file (No such file or directory)\n"},
      {{"convert", rose, "--bmp", "-o", d + "/no/x"}, 1,
       "brennixico-cli: " + d + "/no/x: cannot write the file (No such file or directory)\n"},
      {{"extract", d + "/gone.exe", "--list"}, 1,
       "brennixico-cli: " + d + "/gone.exe: cannot read the program (No such file or directory)\n"},
      {{"extract", d + "/bare.exe", "--all", "-o", d + "/icons"}, 1,
       "brennixico-cli: " + d + "/bare.exe: the program has no icons\n"},
      {{"extract", d + "/bare.exe", "--list"}, 1,
       "brennixico-cli: " + d + "/bare.exe: the program has no icons\n"},
      {{"palette", "show", d + "/lf.pal"}, 1,
       "brennixico-cli: " + d + "/lf.pal: a colour value lies outside 0 to 255\n"},
      {{"palette", "show", "-v", d + "/lf.pal"}, 1,
       "brennixico-cli: " + d + "/lf.pal: a colour value lies outside 0 to 255 [error 6: Overflow]\n"},
      // Usage mistakes, with a short usage line and a suggestion for a slip.
      {{"conver", rose}, 2, "brennixico-cli: unknown command 'conver'; did you mean 'convert'?\n"},
      {{"convert", rose, "-o", d + "/x.ico", "--profle", "windows"}, 2,
       usageConvert + "brennixico-cli: unknown option --profle; did you mean --profile?\n"},
      {{"convert", rose, "-o", d + "/x.ico", "--sizes", "16"}, 2,
       usageConvert + "brennixico-cli: unknown option --sizes; did you mean --size?\n"},
      {{"convert", rose, "-o", d + "/x.ico", "--frobnicate"}, 2,
       usageConvert + "brennixico-cli: unknown option --frobnicate\n"},
      {{"palette", "shwo", "x.pal"}, 2,
       "usage: brennixico-cli palette create|show|closest ...\n"
       "brennixico-cli: unknown palette action 'shwo'; did you mean 'show'?\n"},
  };
  // Matches the class number in either form, decimal as in "error 9:" or hexadecimal as in "error
  // 0x...:", so the check does not depend on how a class number is printed.
  const std::regex classNumber("error (0x[0-9A-F]+|[0-9]+):");
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    // Failures then show the command line that caused them.
    SCOPED_TRACE(joined);
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "") << "nothing on standard output for what failed";
    // Only the literal "-v" counts, wherever it stands among the arguments. In "palette show -v"
    // it comes after the action.
    const bool verbose = std::find(c.args.begin(), c.args.end(), "-v") != c.args.end();
    EXPECT_EQ(std::regex_search(run.err, classNumber), verbose) << run.err;
  }
  // No output was made, nor the folder of a program without icons.
  EXPECT_FALSE(fs::exists(dir / "icons"));
  // Failed runs create nothing: x.png from the render cases, nor the missing "no" folder that the
  // failed writes would have needed.
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// -q leaves errors only: the batch's progress lines go, the failures stay.
TEST(CliMessages, QuietKeepsOnlyErrors) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    fs::copy_file(Fixture("pictures/rose.jpg"), dir / "in" / name);
  WriteFile(dir / "in" / "e.png", {'n', 'o'});
  // The trailing slash makes the output a folder. Five inputs give "[1/5]"-style progress lines,
  // and the two-byte e.png fails, so the batch exits 1.
  const ProcessResult loud = Cli({"convert", dir / "in", "-o", dir / "out/"});
  EXPECT_EQ(loud.exitCode, 1);
  EXPECT_TRUE(Contains(loud.err, "[1/5] ")) << loud.err;
  // -q comes before the input here. The failure must still name e.png, but no progress counter may
  // appear.
  const ProcessResult quiet = Cli({"convert", "-q", dir / "in", "-o", dir / "quiet/"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_FALSE(Contains(quiet.err, "/5] ")) << quiet.err;
  EXPECT_TRUE(Contains(quiet.err, "e.png")) << quiet.err;
  // The failing file does not stop the batch: each of the four JPEG copies still gives an output
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "quiet"), {}), 4);
}

}  // namespace
