// brennixico-cli extract over 16-bit NE programs and .icl icon libraries: listed, written one
// group and all groups, as for PE files.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ne_file.h"
#include "tests/support/support.h"

namespace {

// Runs the CLI binary directly with `extract` followed by the given arguments, with no shell
// between, so each argument arrives as written.
ProcessResult Extract(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BRX_CLI, "extract"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

TEST(CliExtractNE, ListsWritesAndWritesAllGroupsOfAnIconLibrary) {
  const Bytes mine = ReadFile(Fixture("executables/winemine_i386.group1.expected.ico"));
  const Bytes hh = ReadFile(Fixture("executables/hh_x86_64.group101.expected.ico"));
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(hh.empty());
  // The library is assembled from the resources of two expected icons plus a third group, so one
  // file holds a numbered group, a named group and a broken one.
  auto resources = netest::IconResources(mine, 1, 1);
  for (auto& r : netest::IconResources(hh, "Help", 50)) resources.push_back(r);
  // A group whose second image is missing.
  for (auto& r : netest::IconResources(mine, 7, 100)) {
    // Leaving out resource number 101 makes group 7 refer to an image the file does not hold.
    if (r.name.number != 101) resources.push_back(r);
  }
  ScratchFolder dir;
  const std::string icl = dir / "icons.icl";
  WriteFile(icl, netest::MakeNe(resources, 4));

  const ProcessResult list = Extract({icl, "--list"});
  // Status 1 because one of the three groups fails; the readable groups are still listed on
  // standard output.
  EXPECT_EQ(list.exitCode, 1);
  // rfind with position 0 returning 0 is a starts-with test: group 1 must be the first line.
  EXPECT_EQ(list.out.rfind("1\t10 images: 256x256 32-bit, 32x32 32-bit,", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("\nHelp\t10 images: 256x256 32-bit,"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n7\tthe icon group cannot be read ("),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.err.find("1 of 3 icon groups could not be read"), std::string::npos) << list.err;

  const std::string one = dir / "help.ico";
  // The group is asked for as `help` while stored as `Help`, so this expects the name lookup to
  // ignore case.
  ASSERT_EQ(Extract({icl, "--group", "help", "-o", one}).exitCode, 0);
  EXPECT_EQ(ReadFile(one), hh);

  const std::string folder = dir / "all";
  const ProcessResult all = Extract({icl, "--all", "-o", folder});
  EXPECT_EQ(all.exitCode, 1);
  // Files in the folder are named after the input file plus the group; group 7 gets none, which is
  // why the status above is 1.
  EXPECT_EQ(ReadFile(folder + "/icons.icl_1.ico"), mine);
  EXPECT_EQ(ReadFile(folder + "/icons.icl_Help.ico"), hh);
  EXPECT_FALSE(std::filesystem::exists(folder + "/icons.icl_7.ico"));
}

TEST(CliExtractNE, ADamagedTableIsTheLibraryErrorWithItsReason) {
  Bytes file = netest::MakeNe({{14, 1, Bytes(22, 0)}}, 4);
  // Put16 at Layout::kTable overwrites the resource table's first 16-bit field; the reader must
  // refuse the value 40 and give "more than 16" as its reason.
  netest::Put16(file, netest::Layout::kTable, 40);  // an alignment shift of 40
  ScratchFolder dir;
  const std::string icl = dir / "bad.icl";
  WriteFile(icl, file);
  const ProcessResult r = Extract({icl, "--list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(icl + ": cannot read the program ("), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("more than 16"), std::string::npos) << r.err;
}

}  // namespace
