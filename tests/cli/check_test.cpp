// brennixico-cli check: what it finds wrong in an icon file, and its repair.
#include <gtest/gtest.h>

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
