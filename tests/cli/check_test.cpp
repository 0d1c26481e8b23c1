// brennixico-cli check: what it finds wrong in an icon file, and its repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "icon/icon_check.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;

TEST(CheckCommand, SaysWhatIsWrongAndRepairs) {
  ScratchFolder scratch;
  const std::string good = scratch / "good.ico";
  ASSERT_EQ(Cli({"convert", Ellipse(scratch), "--profile", "favicon", "-o", good}).exitCode, 0);
  Bytes bytes = ReadFile(good);
  bytes[6 + 16 + 3] = 9;               // image 2's reserved byte
  bytes.insert(bytes.end(), 5, 0xEE);  // and junk at the end
  const std::string broken = scratch / "broken.ico";
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  ProcessResult run = Cli({"check", good, broken});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, good + ": sound\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, broken + ": image 2: its directory entry's reserved byte is 9"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, broken + ": 5 bytes follow the last image")) << run.out;

  const std::string fixed = scratch / "fixed.ico";
  run = Cli({"check", "--fix", "-o", fixed, broken});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(CheckIconFile(ReadFile(fixed)).empty());
  EXPECT_EQ(ReadFile(fixed), ReadFile(good));

  run = Cli({"check", scratch / "missing.ico"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, scratch / "missing.ico")) << run.err;
  EXPECT_TRUE(Contains(run.err, "No such file")) << run.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"},
        {"check", "--fix", broken},
        {"check", "-o", fixed, broken},
        {"check", "--fix", "-o", fixed, broken, good},
        {"check", "--fix", "-o", scratch / "fixed.png", broken}}) {
    const ProcessResult usage = Cli(args);
    EXPECT_EQ(usage.exitCode, 2) << usage.err;
  }
}

}  // namespace

namespace {

using namespace clitest;

// Faults fail the check, notes do not: the zero padding a resource extractor leaves after the
// last image is a note, shown when there is nothing else or with -v. A file cut short is cut
// short, not followed by bytes. --fix says what it kept and dropped, for one file or a folder.
TEST(CheckCommand, FaultsAndNotes) {
  ScratchFolder scratch;
  const std::string padded = Fixture("icons/multi_10_images_b.ico");  // 146 bytes of zeros
  const std::string note = ": note: 146 bytes of zeros follow the last image's data (padding, "
                           "which readers skip)\n";
  ProcessResult run = Cli({"check", padded});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, padded + note + padded + ": sound\n");
  EXPECT_EQ(Cli({"check", "-q", padded}).out, "");

  // A file cut short in its fourth image: the images past the end, and nothing about bytes
  // after them.
  Bytes bytes = ReadFile(padded);
  const std::size_t fourth = bytes[6 + 48 + 12] | bytes[6 + 48 + 13] << 8;
  bytes.resize(fourth + 10);
  const std::string cut = scratch / "cut.ico";
  WriteFile(cut, bytes);
  run = Cli({"check", cut});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, cut + ": image 4: its data")) << run.out;
  EXPECT_FALSE(Contains(run.out, "follow the last image")) << run.out;

  // A fault beside the padding: the note only with -v.
  bytes = ReadFile(padded);
  bytes[6 + 3] = 7;  // image 1's reserved byte
  const std::string both = scratch / "both.ico";
  WriteFile(both, bytes);
  run = Cli({"check", both});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, both + ": image 1: its directory entry's reserved byte is 7, not 0\n");
  EXPECT_EQ(Cli({"check", "-v", both}).out,
            both + ": note: 146 bytes of zeros follow the last image's data (padding, which "
                   "readers skip)\n" +
                both + ": image 1: its directory entry's reserved byte is 7, not 0\n");

  // --fix on the cut file keeps the first three images and says why the rest went.
  const std::string fixed = scratch / "fixed.ico";
  run = Cli({"check", cut, "--fix", "-o", fixed});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, fixed + ": written, kept images 1, 2 and 3; dropped image 4 (its "
                                        "data lies outside the file), image 5 (its data lies "
                                        "outside the file)"))
      << run.out;
  EXPECT_FALSE(HasFaults(CheckIconFile(ReadFile(fixed))));

  // A folder in, a folder of repaired copies out.
  std::filesystem::create_directory(scratch / "in");
  std::filesystem::copy_file(cut, scratch / "in" / "cut.ico");
  std::filesystem::copy_file(both, scratch / "in" / "both.ico");
  run = Cli({"check", scratch / "in"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, scratch / "in" / "both.ico: image 1:")) << run.out;
  EXPECT_TRUE(Contains(run.out, scratch / "in" / "cut.ico: image 4:")) << run.out;
  run = Cli({"check", scratch / "in", "--fix", "-o", scratch / "out/"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"both.ico", "cut.ico"})
    EXPECT_FALSE(HasFaults(CheckIconFile(ReadFile(scratch / "out" / name)))) << name;
  EXPECT_EQ(Cli({"check", scratch / "in", "--fix", "-o", scratch / "one.ico"}).exitCode, 2);
}

}  // namespace
