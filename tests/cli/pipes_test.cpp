// brennixico-cli reading from pipes: "-" as the input of convert, info, render and check, through
// real pipes and a FIFO, the format told from the bytes; a FIFO named as a file is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/cli/cli_test_util.h"
#include "tests/support/pe_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;
using petest::RunShell;
using petest::ShellQuote;
namespace fs = std::filesystem;

const std::string kCli = ShellQuote(BRX_CLI);

TEST(CliPipes, DashReadsStandardInputOnEveryCommand) {
  ScratchFolder dir;
  const std::string logo = Fixture("pictures/logo.png");
  const std::string wmf = Fixture("metafiles/shapes.wmf");
  const std::string icon = Fixture("icons/multi_10_images_b.ico");
  // What each command makes from the file by name, then through a pipe.
  ASSERT_EQ(Cli({"convert", logo, "-o", dir / "named.ico"}).exitCode, 0);
  ASSERT_EQ(Cli({"convert", wmf, "--wizard", "-o", dir / "named-wmf.ico"}).exitCode, 0);
  ASSERT_EQ(Cli({"render", icon, "-i", "3", "-o", dir / "named.png"}).exitCode, 0);
  const std::string info = Cli({"info", icon}).out;
  const std::string check = Cli({"check", icon}).out;

  // No name, no extension: the picture's kind comes from its bytes.
  auto run = RunShell("cat " + ShellQuote(logo) + " | " + kCli + " convert - -o " +
                      ShellQuote(dir / "piped.ico"));
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(dir / "piped.ico"), ReadFile(dir / "named.ico"));
  run = RunShell("cat " + ShellQuote(wmf) + " | " + kCli + " convert - --wizard -o " +
                 ShellQuote(dir / "piped-wmf.ico"));
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(dir / "piped-wmf.ico"), ReadFile(dir / "named-wmf.ico"));
  run = RunShell("cat " + ShellQuote(icon) + " | " + kCli + " render - -i 3 -o " +
                 ShellQuote(dir / "piped.png"));
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(dir / "piped.png"), ReadFile(dir / "named.png"));
  run = RunShell("cat " + ShellQuote(icon) + " | " + kCli + " info -");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.text, info);
  run = RunShell("cat " + ShellQuote(icon) + " | " + kCli + " check -");
  ASSERT_EQ(run.status, 0) << run.error;
  // The same findings, about standard input.
  std::string named = check;
  for (std::size_t at; (at = named.find(icon)) != std::string::npos;)
    named.replace(at, icon.size(), "standard input");
  EXPECT_EQ(run.text, named);

  // Both ways at once: convert writes to a pipe, info reads from it.
  run = RunShell(kCli + " convert " + ShellQuote(logo) + " -o - | " + kCli + " info -");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.text, Cli({"info", dir / "named.ico"}).out);

  // What is not a picture or an icon says so about standard input.
  run = RunShell("printf '' | " + kCli + " info -");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "brennixico-cli: standard input: not an icon file (it is empty)\n");
  EXPECT_EQ(run.text, "");
}

TEST(CliPipes, AFifoThroughDashIsReadAndByNameRefused) {
  ScratchFolder dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string rose = Fixture("pictures/rose.jpg");
  ASSERT_EQ(Cli({"convert", rose, "-o", dir / "named.ico"}).exitCode, 0);
  // The writer opens the FIFO once the command's shell has opened it for reading.
  std::thread writer([&] { RunShell("cat " + ShellQuote(rose) + " > " + ShellQuote(fifo)); });
  const auto run = RunShell(kCli + " convert - -o " + ShellQuote(dir / "fifo.ico") + " < " +
                            ShellQuote(fifo));
  writer.join();
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(dir / "fifo.ico"), ReadFile(dir / "named.ico"));

  // By name a FIFO could keep the command waiting for a writer that never comes.
  const ProcessResult named = Cli({"convert", fifo, "-o", dir / "never.ico"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.err, "brennixico-cli: " + fifo + ": it is a pipe, not a file\n");
  EXPECT_FALSE(fs::exists(dir / "never.ico"));
}

}  // namespace
