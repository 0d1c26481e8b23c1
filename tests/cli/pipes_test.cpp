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

// Cursors, animated cursors and macOS icons come from a piped picture as from the file, and
// info reads them back from a pipe; an animated GIF gives its frames from a pipe too.
TEST(CliPipes, CursorsAndMacIconsFromAPipe) {
  ScratchFolder dir;
  const std::string logo = Fixture("pictures/logo.png");
  const std::string gif = dir / "spinner.gif";
  const ProcessResult made = RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image, ImageDraw\nframes = []\n"
       "for k in range(3):\n"
       "    f = Image.new('RGB', (48, 48), (255, 255, 255))\n"
       "    ImageDraw.Draw(f).pieslice([4, 4, 44, 44], k * 120, k * 120 + 120, fill=(0, 0, 200))\n"
       "    frames.append(f)\n"
       "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:],\n"
       "               duration=[100, 50, 200], loop=0)\n",
       gif});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const struct {
    const char* output;
    std::string picture;
    std::vector<std::string> extra;
  } kCases[] = {{"x.cur", logo, {"--hotspot", "10,12"}},
                {"x.icns", logo, {}},
                {"x.ani", logo, {"--rate", "4"}},
                {"spinner.ani", gif, {"-s", "32"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> named{"convert", c.picture, "-o", dir / ("named-" + std::string(c.output))};
    named.insert(named.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Cli(named).exitCode, 0);
    std::string extra;
    for (const std::string& e : c.extra) extra += " " + ShellQuote(e);
    const fs::path piped = dir / ("piped-" + std::string(c.output));
    auto run = RunShell("cat " + ShellQuote(c.picture) + " | " + kCli + " convert -" + extra +
                        " -o " + ShellQuote(piped));
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(ReadFile(piped), ReadFile(dir / ("named-" + std::string(c.output))));
    run = RunShell("cat " + ShellQuote(piped) + " | " + kCli + " info -");
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.text, Cli({"info", piped}).out);
  }
  EXPECT_TRUE(Contains(Cli({"info", dir / "piped-spinner.ani"}).out,
                       "frames: 3\nsteps: 3\nrates: 6 3 12 jiffies"));
  // What is no picture on standard input is said about standard input, in the same words for
  // every kind of output, and nothing is written.
  const std::string said =
      "brennixico-cli: cannot load picture \"standard input\": it is not a picture in a format that "
      "can be read (BMP, DIB, JPEG, GIF, PNG, WMF or EMF; this is a text file)\n";
  for (const char* output : {"bad.ico", "bad.cur", "bad.ani", "bad.icns"}) {
    const auto run = RunShell("printf 'not a picture' | " + kCli + " convert - -o " +
                              ShellQuote(dir / output));
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_EQ(run.error, said) << output;
    EXPECT_FALSE(fs::exists(dir / output));
  }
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
