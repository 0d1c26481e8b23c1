// brennixico-cli extract: listing and writing icon groups, judged against wrestool and the
// expected icons, and what it says and writes when a group or file fails.
#include <regex>
#include <sstream>

#include "tests/support/pe_test_util.h"
#include "tests/icon/icon_test_util.h"

namespace {

using petest::Output;
using petest::ShellQuote;

// Builds one shell command, quoting every argument with ShellQuote so paths with spaces or quotes
// reach the CLI whole; RunShell gives back the status, standard output and standard error.
Output Extract(const std::vector<std::string>& args) {
  std::string command = ShellQuote(BRX_CLI) + " extract";
  for (const auto& a : args) command += " " + ShellQuote(a);
  return petest::RunShell(command);
}

// getline drops the final newline without adding an empty entry, so "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Dll() { return petest::Fixture("groups_x64.dll").string(); }

// For each file the groups we list must be the ones wrestool lists for type 14 (group icons), in
// the same order.
TEST(CliExtract, ListNamesTheGroupsWrestoolNamesInItsOrder) {
  auto files = petest::OurLibraries();
  files.push_back(petest::SharedExecutable("hh_x86_64.exe"));
  files.push_back(petest::SharedExecutable("winemine_i386.exe"));
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Output ours = Extract({file.string(), "--list"});
    const Output peer = petest::RunShell("wrestool -l --type=14 " + ShellQuote(file.string()));
    ASSERT_EQ(peer.status, 0);
    std::vector<std::string> expected;
    // Takes the name after --name=, with or without single quotes: "--name='APPICON'" and
    // "--name=101" give APPICON and 101.
    const std::regex name(R"(--name='?([^' ]*)'?)");
    for (const auto& line : Lines(peer.text)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, name)) << line;
      // Consecutive wrestool lines naming the same group collapse, so `expected` holds each group
      // once.
      if (expected.empty() || expected.back() != m[1]) expected.push_back(m[1]);
    }
    std::vector<std::string> listed;
    // Each of our lines is the group, a tab, then its description; only the part before the tab is
    // compared.
    for (const auto& line : Lines(ours.text)) listed.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(listed, expected);
  }
}

TEST(CliExtract, ListDescribesEachGroupsImages) {
  const Output out = Extract({Dll(), "--list"});
  const auto lines = Lines(out.text);
  // One line per group, the unreadable ones included, so ten lines for the ten groups.
  ASSERT_EQ(lines.size(), 10u) << out.text;
  EXPECT_EQ(lines[0], "APPICON\t2 images: 32x32 4-bit, 16x16 4-bit");
  EXPECT_EQ(lines[1], "1\t2 images: 16x16 4-bit, 32x32 4-bit");
  EXPECT_EQ(lines[2], "2\t2 images: 16x16 1-bit, 32x32 1-bit");
  // An empty group is listed as "0 images" rather than as a failure; only the three groups that
  // fail to read count in the summary below.
  EXPECT_EQ(lines[3], "3\t0 images");
  // Only the start is pinned; the reader's reason after the colon is left free.
  EXPECT_EQ(lines[4].rfind("4\tthe icon group cannot be read (image 2 of icon group #4: ", 0), 0u)
      << lines[4];
  EXPECT_EQ(lines[8], "8\t1 image: 16x16 4-bit");
  // Three groups cannot be read: the list says so and the status is 1.
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.error.find("3 of 10 icon groups could not be read"), std::string::npos)
      << out.error;

  const Output hh = Extract({petest::SharedExecutable("hh_x86_64.exe").string(), "--list"});
  EXPECT_EQ(hh.status, 0) << hh.error;
  EXPECT_EQ(hh.text,
            "101\t10 images: 256x256 32-bit, 32x32 32-bit, 48x48 32-bit, 48x48 8-bit, "
            "48x48 4-bit, 32x32 8-bit, 32x32 4-bit, 16x16 32-bit, 16x16 8-bit, 16x16 4-bit\n");
}

TEST(CliExtract, GroupWritesTheIconByNumberOrName) {
  ScratchFolder dir;
  const std::string hh = petest::SharedExecutable("hh_x86_64.exe").string();
  const Bytes expected = petest::ReadAll(petest::SharedExecutable("hh_x86_64.group101.expected.ico"));
  // A plain number and a number with a leading # name the same group.
  for (const std::string group : {"101", "#101"}) {
    const std::string out = (dir / ("hh" + group + ".ico")).string();
    const Output r = Extract({hh, "--group", group, "-o", out});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(petest::ReadAll(out), expected) << group;
  }
  const std::string named = (dir / "named.ico").string();
  // The `--opt=value` spellings are accepted too, and `appicon` finds the group stored as APPICON.
  const Output r = Extract({Dll(), "--group=appicon", "--output=" + named});
  ASSERT_EQ(r.status, 0) << r.error;
  cFileIcon icon;
  // The expected bytes come from the icon library itself, loading the group by name with number 0,
  // so the CLI must write exactly what the library produces.
  ASSERT_TRUE(icon.LoadIconFromEXE(Dll(), 0, "APPICON"));
  EXPECT_EQ(petest::ReadAll(named), icon.IconFileBytes());
}

TEST(CliExtract, AFailedGroupSaysWhyAndWritesNothing) {
  struct Case {
    std::string file;
    std::string group;
    std::string message;
  };
  ScratchFolder dir;
  WriteFile(dir / "notes.txt", Bytes{'h', 'i', '\n'});
  // Messages are matched by find, so the cases without a trailing newline are prefixes whose
  // remaining reason may vary.
  const Case cases[] = {
      {Dll(), "99", "the file has no icon group #99\n"},
      {Dll(), "NoSuchIcon", "the file has no icon group 'NoSuchIcon'\n"},
      {Dll(), "5", "the icon group cannot be read (image 2 of icon group #5: "},
      {Dll(), "3", "icon group 3 has no images"},
      {(dir / "notes.txt").string(), "1", "cannot read the program (not an executable"},
      {(dir / "missing.dll").string(), "1",
       "cannot read the program (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.group);
    const std::string out = (dir / "out.ico").string();
    const Output r = Extract({c.file, "--group", c.group, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.error.find("brennixico-cli: " + c.file + ": " + c.message), std::string::npos)
        << r.error;
    // A failed group must leave no output file at all, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(CliExtract, AllWritesEveryGroupThatReadsAndReportsTheRest) {
  ScratchFolder dir;
  const std::string folder = (dir / "icons").string();  // made by the command
  const Output r = Extract({Dll(), "--all", "-o", folder});
  EXPECT_EQ(r.status, 1);
  // Groups 4, 5 and 6 fail to read; group 3 is reported as empty, and none of the four gets a
  // file.
  for (const std::string bad : {"4", "5", "6"}) {
    EXPECT_NE(r.error.find("icon group #" + bad), std::string::npos) << bad << "\n" << r.error;
  }
  EXPECT_NE(r.error.find("icon group 3 has no images"), std::string::npos) << r.error;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives no set order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "groups_x64.dll_1.ico", "groups_x64.dll_2.ico", "groups_x64.dll_7.ico",
      "groups_x64.dll_8.ico", "groups_x64.dll_9.ico", "groups_x64.dll_APPICON.ico"};
  EXPECT_EQ(names, expected);
  for (const auto& name : expected) {
    // Strips the 15-character prefix and the ".ico" suffix: "groups_x64.dll_APPICON.ico" is 26
    // characters, and 26 - 19 leaves the 7 of APPICON.
    const std::string group = name.substr(std::string("groups_x64.dll_").size(),
                                          name.size() - std::string("groups_x64.dll_.ico").size());
    cFileIcon icon;
    // Names that start with a digit are loaded by number; the others by name, with number 0.
    const bool isNumber = std::isdigit(static_cast<unsigned char>(group[0])) != 0;
    ASSERT_TRUE(icon.LoadIconFromEXE(Dll(), isNumber ? std::stoi(group) : 0, isNumber ? "" : group));
    EXPECT_EQ(petest::ReadAll(std::filesystem::path(folder) / name), icon.IconFileBytes()) << name;
  }

  // A file whose every group reads: status 0, and the icon as expected.
  const std::string hhFolder = (dir / "hh").string();
  const Output hh = Extract({petest::SharedExecutable("hh_x86_64.exe").string(), "--all", "-o",
                             hhFolder});
  EXPECT_EQ(hh.status, 0) << hh.error;
  EXPECT_EQ(petest::ReadAll(std::filesystem::path(hhFolder) / "hh_x86_64.exe_101.ico"),
            petest::ReadAll(petest::SharedExecutable("hh_x86_64.group101.expected.ico")));
}

// A library whose one group is named `name` and lists one 48-byte image.
Bytes LibraryWithGroupNamed(const std::u16string& name) {
  using namespace petest;
  Tree tree(2);
  const Bytes image(48, 0x5A);
  // A group directory: reserved 0, type 1, one entry, then 16x16, no palette, 1 plane, 4 bits, 48
  // bytes, icon id 7, which makes 6 + 14 = 20 bytes.
  Bytes group = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 48, 0, 0, 0, 7, 0};
  const std::uint32_t imageAt = tree.Raw(image), groupAt = tree.Raw(group);
  const std::uint32_t imageData = tree.Data(kSectionRva + imageAt, 48);
  const std::uint32_t groupData = tree.Data(kSectionRva + groupAt, 20);
  const std::uint32_t text = tree.Name(name);
  // The icon type (3) holds id 7 and under it the image's data, the id the group entry refers to.
  const std::uint32_t images = tree.Directory({{7, Tree::kDir | tree.Directory({{0, imageData}})}});
  // The group type (14) holds one entry whose name is `text`, so the group has only a string name.
  const std::uint32_t groups =
      tree.Directory({{Tree::kDir | text, Tree::kDir | tree.Directory({{0, groupData}})}}, 1);
  tree.Root({{3, Tree::kDir | images}, {14, Tree::kDir | groups}});
  return MakePe(true, tree.bytes());
}

TEST(CliExtract, AGroupsNameCannotLeadOutOfTheFolder) {
  ScratchFolder dir;
  const std::string library = (dir / "evil.dll").string();
  WriteFile(library, LibraryWithGroupNamed(u"../../up/away"));
  const Output list = Extract({library, "--list"});
  // Listing prints the name unchanged; only writing must keep it inside the folder.
  EXPECT_EQ(list.text, "../../up/away\t1 image: 16x16 4-bit\n") << list.error;
  const std::string folder = (dir / "out").string();
  const Output r = Extract({library, "--all", "-o", folder});
  ASSERT_EQ(r.status, 0) << r.error;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  // Each slash of the name becomes an underscore, so the file lands directly in `out`.
  EXPECT_EQ(names, std::vector<std::string>{"evil.dll_.._.._up_away.ico"});
  // Counting the scratch folder's entries proves no file was written outside `out` by following
  // the "../" parts.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator{}),
            2);  // evil.dll and out/, nothing beside them
}

TEST(CliExtract, WrongUsageIsRefused) {
  ScratchFolder dir;
  const std::string out = (dir / "x.ico").string();
  // Each case misuses the command in one way, and every one must end with status 2 and the usage
  // text.
  const std::vector<std::vector<std::string>> cases = {
      {Dll()},                                   // nothing asked
      {"--list"},                                // no file
      {Dll(), "--list", "-o", out},              // a list is printed
      {Dll(), "--group", "1"},                   // nowhere to write
      {Dll(), "--all"},                          // no folder
      {Dll(), "--group", "1", "--all", "-o", out},
      {Dll(), "--group", "1", "-o", (dir / "x.png").string()},  // not an icon file's name
      {Dll(), Dll(), "--list"},
      {Dll(), "--list", "--bogus"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Output r = Extract(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.error.find("usage: "), std::string::npos) << r.error;
  }
  // No refused command may create anything, so the scratch folder stays empty.
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
