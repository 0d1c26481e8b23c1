// brennixico-cli palette: create, show and closest, their output and their errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder, and Run uses it as the working directory, so the bare
// file names in the cases resolve inside it.
class PaletteCli : public ::testing::Test {
 protected:
  // Runs the CLI in the test's folder.
  ProcessResult Run(std::vector<std::string> args) const {
    // args is taken by value, so putting the CLI's path in front as argv[0] leaves the caller's
    // vector alone.
    args.insert(args.begin(), BRX_CLI);
    return RunProcess(args, {.folder = dir_});
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode writes the CRLF pairs exactly as given, so the tests control line ends byte for
    // byte.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // scratch_ must be declared before dir_: members are built in declaration order, and dir_'s
  // initialiser reads scratch_. Swapping them would read a folder not yet made.
  const ScratchFolder scratch_;
  const fs::path dir_ = scratch_.Path();
};

TEST_F(PaletteCli, CreateWritesTheStandardPalettes) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::string start;
    std::string end;
  };
  // Created files end without a final CRLF, so the line count is one more than the number of
  // CRLFs. Three header lines plus the colours give 2+3=5, 16+3=19 and 256+3=259.
  const Case cases[] = {
      {"blackwhite", 5, "JASC\r\n0100\r\n2\r\n0 0 0\r\n", "\r\n255 255 255"},
      {"sixteen", 19, "JASC\r\n0100\r\n16\r\n0 0 0\r\n128 0 0\r\n", "\r\n0 255 255\r\n255 255 255"},
      {"halftone", 259, "JASC\r\n0100\r\n256\r\n0 0 0\r\n128 0 0\r\n", "\r\n255 255 255\r\n0 0 0"},
      {"cube", 259, "JASC\r\n0100\r\n256\r\n0 0 0\r\n64 0 0\r\n128 0 0\r\n192 0 0\r\n255 0 0\r\n",
       "\r\n0 0 0\r\n0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Run({"palette", "create", c.name, "-o", "out.pal"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string text = ReadText(dir_ / "out.pal");
    EXPECT_TRUE(text.starts_with(c.start)) << text.substr(0, 60);
    EXPECT_TRUE(text.ends_with(c.end)) << text.substr(text.size() - 30);
    // Counting starts at 1 for the unterminated last line. Blackwhite's text has four CRLFs,
    // giving 5.
    std::size_t lines = 1;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.lines);
  }
  // The palette name may also come after -o FILE.
  const ProcessResult swapped = Run({"palette", "create", "-o", "bw.pal", "blackwhite"});
  EXPECT_EQ(swapped.exitCode, 0) << swapped.err;
  // 33 bytes: "JASC\r\n" is 6, "0100\r\n" is 6, "2\r\n" is 3, "0 0 0\r\n" is 7 and "255 255 255"
  // is 11.
  EXPECT_EQ(ReadText(dir_ / "bw.pal").size(), 33u);
  // The same text on standard output.
  const ProcessResult printed = Run({"palette", "create", "blackwhite", "--output=-"});
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.out, ReadText(dir_ / "bw.pal"));
}

TEST_F(PaletteCli, ShowAndClosest) {
  // The second colour line has fractions: show prints 1.5 and 2.5 both as 2. The last line has no
  // CRLF.
  Write("mine.pal", "JASC\r\n0100\r\n3\r\n10 20 30\r\n1.5 2.5 3\r\n255 255 255");
  Write("empty.pal", "");
  Write("lf.pal", "JASC-PAL\n0100\n2\n1 2 3\n4 5 6\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Indexes in show and closest count from 1. For example, white is entry 2 of blackwhite, and
  // (3,3,3) lies nearest mine.pal's entry 2, shown as 2 2 3.
  const Case cases[] = {
      {{"palette", "show", "mine.pal"}, "count: 3\n1: 10 20 30\n2: 2 2 3\n3: 255 255 255\n"},
      {{"palette", "closest", "halftone", "250", "250", "250"}, "247\n"},
      {{"palette", "closest", "halftone", "100", "100", "100"}, "91\n"},
      {{"palette", "closest", "halftone", "128", "128", "128"}, "232\n"},
      {{"palette", "closest", "sixteen", "200", "10", "10"}, "10\n"},
      {{"palette", "closest", "cube", "60", "70", "0"}, "7\n"},
      {{"palette", "closest", "blackwhite", "200", "200", "200"}, "2\n"},
      {{"palette", "closest", "mine.pal", "3", "3", "3"}, "2\n"},
      // Lines ending in LF alone, as editors and printf write them, with the JASC-PAL header.
      {{"palette", "show", "lf.pal"}, "count: 2\n1: 1 2 3\n2: 4 5 6\n"},
      {{"palette", "closest", "lf.pal", "4", "5", "7"}, "2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // A file without a single colour line loads empty, as the class loads it, with a remark.
  Write("gimp.gpl", "GIMP Palette\nName: mine\n#\n 10  20  30\tdark\n");
  const std::string remark =
      ": no colour line found, so the palette is empty (a JASC palette file has lines of three "
      "numbers, red green blue)\n";
  // An empty palette still exits 0. closest then prints 0, meaning no entry.
  const Case empty[] = {
      {{"palette", "show", "empty.pal"}, "count: 0\n"},
      {{"palette", "show", "gimp.gpl"}, "count: 0\n"},
      {{"palette", "closest", "empty.pal", "0", "0", "0"}, "0\n"},
  };
  for (const Case& c : empty) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The remark names the file as it was given on the command line, goes to standard error, and
    // leaves the status at 0.
    EXPECT_EQ(r.err, "brennixico-cli: " + c.args[2] + remark);
  }

  // Round trip: a created palette shows the same colours, numbered from 1.
  const ProcessResult created = Run({"palette", "create", "sixteen", "-o", "s.pal"});
  ASSERT_EQ(created.exitCode, 0);
  const ProcessResult shown = Run({"palette", "show", "s.pal"});
  EXPECT_TRUE(shown.out.starts_with("count: 16\n1: 0 0 0\n2: 128 0 0\n")) << shown.out;
  EXPECT_TRUE(shown.out.ends_with("\n16: 255 255 255\n")) << shown.out;
}

// Status 1 cases compare all of standard error. Status 2 cases must open with a palette usage line
// and end with the given message.
TEST_F(PaletteCli, Errors) {
  // There is no header at all, yet the range check on 300 still decides the error.
  Write("over.pal", "1 2 3\r\n0 0 300");
  // The word among the numbers gives the "three numbers" error rather than the range error.
  Write("text.pal", "12 abc 7");
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of stderr for class errors, its last line for usage errors
  };
  // Two uses of "grey" differ. For closest, an unknown palette is tried as a file, and the read
  // error names the standard palettes. For create, an unknown name is a usage mistake with status
  // 2.
  const Case cases[] = {
      {{"palette", "show", "over.pal"},
       1,
       "brennixico-cli: over.pal: a colour value lies outside 0 to 255\n"},
      {{"palette", "-v", "show", "over.pal"},
       1,
       "brennixico-cli: over.pal: a colour value lies outside 0 to 255 [error 6: Overflow]\n"},
      {{"palette", "show", "text.pal"},
       1,
       "brennixico-cli: text.pal: a colour line holds something other than three numbers\n"},
      {{"palette", "show", "missing.pal"},
       1,
       "brennixico-cli: missing.pal: cannot read the file (No such file or directory)\n"},
      {{"palette", "show", "nofolder/x.pal"},
       1,
       "brennixico-cli: nofolder/x.pal: cannot read the file (No such file or directory)\n"},
      {{"palette", "show", "folder"}, 1, "brennixico-cli: folder: a folder, not a palette file\n"},
      {{"palette", "closest", "over.pal", "0", "0", "0"},
       1,
       "brennixico-cli: over.pal: a colour value lies outside 0 to 255\n"},
      {{"palette", "create", "halftone", "-o", "folder"},
       1,
       "brennixico-cli: folder: cannot write the file (Is a directory)\n"},
      {{"palette", "closest", "grey", "1", "2", "3"},
       1,
       "brennixico-cli: grey: cannot read the file (No such file or directory); the standard "
       "palettes are halftone, sixteen, blackwhite and cube\n"},
      {{"palette", "create", "halftone", "--output=over.pal/x.pal"},
       1,
       "brennixico-cli: over.pal/x.pal: cannot write the file (Not a directory)\n"},
      {{"palette"}, 2, "brennixico-cli: palette needs create, show or closest\n"},
      {{"palette", "paint"}, 2, "brennixico-cli: unknown palette action 'paint'\n"},
      {{"palette", "create", "grey", "-o", "x.pal"},
       2,
       "brennixico-cli: unknown palette 'grey' (halftone, sixteen, blackwhite or cube)\n"},
      {{"palette", "create", "halftone"}, 2, "brennixico-cli: create needs -o FILE\n"},
      {{"palette", "create", "halftone", "-o"}, 2, "brennixico-cli: option -o needs a value\n"},
      {{"palette", "create", "halftone", "-o", "x.ico"},
       2,
       "brennixico-cli: palette create writes a JASC palette file, and the name 'x.ico' asks for "
       "another kind; name it .pal\n"},
      {{"palette", "show"}, 2, "brennixico-cli: show needs exactly one FILE\n"},
      {{"palette", "closest", "halftone", "1", "2"},
       2,
       "brennixico-cli: closest needs a palette and R G B\n"},
      {{"palette", "closest", "halftone", "1", "2", "256"},
       2,
       "brennixico-cli: B must be a number from 0 to 255, not '256'\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The command line goes into SCOPED_TRACE so a failure shows which case it was.
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.out, "");
    if (c.status == 2) {
      EXPECT_TRUE(r.err.starts_with("usage: brennixico-cli palette")) << r.err;
      EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // Refused creates write nothing: neither x.pal nor x.ico exists, and "folder" is still a folder
  // after the refused write into it.
  EXPECT_FALSE(fs::exists(dir_ / "x.pal"));
  EXPECT_FALSE(fs::exists(dir_ / "x.ico"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

}  // namespace
