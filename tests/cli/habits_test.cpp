// brennixico-cli as someone used to command-line tools meets it: option spellings, help, the
// output kind following the output's name, standard output, and where its messages point.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program with the given arguments. The vector is taken by value, so putting
// BRX_CLI in front as the program leaves the caller's list unchanged.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BRX_CLI);
  return RunProcess(args);
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the bytes exactly as written, so output files can be compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  // Puts a space before each argument, so {"render", "-i4"} becomes " render -i4". The result is
  // only used to label a failing case.
  for (const auto& a : args) joined += " " + a;
  return joined;
}

// Runs the CLI with its standard output on a terminal (a pseudo-terminal); returns its status
// and its standard error, and what reached the terminal in `screen`.
ProcessResult CliOnTerminal(std::vector<std::string> args, std::string& screen) {
  args.insert(args.begin(), BRX_CLI);
  ProcessResult result = RunProcess(args, ProcessOptions{.terminal = true});
  // A moved-from string is valid but its contents are unspecified, so the clear that follows makes
  // sure result.out is empty and the terminal's text is found only in `screen`.
  screen = std::move(result.out);
  result.out.clear();
  return result;
}

TEST(CliHabits, EveryOptionSpellingGivesTheSameFile) {
  const std::string rose = Fixture("pictures/rose.jpg");
  const std::string icon = Fixture("icons/multi_10_images_b.ico");
  ScratchFolder scratch;
  // The long spellings produce the reference files that every other spelling must match byte for
  // byte.
  ASSERT_EQ(
      Cli({"convert", rose, "--size", "16", "--colours", "2", "-o", scratch / "ref.ico"}).exitCode,
      0);
  ASSERT_EQ(Cli({"render", icon, "--index", "4", "-o", scratch / "ref.png"}).exitCode, 0);
  const std::string iconRef = ReadAll(scratch / "ref.ico");
  const std::string pngRef = ReadAll(scratch / "ref.png");
  // Different sizes and depths give different files, so the reference tells them apart.
  ASSERT_EQ(Cli({"convert", rose, "-o", scratch / "other.ico"}).exitCode, 0);
  // If the defaults gave the same bytes as the reference, a spelling whose size and colour options
  // were silently ignored would still pass. This guard rules that out.
  ASSERT_NE(ReadAll(scratch / "other.ico"), iconRef);

  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::string out = scratch / "out.ico";
  const std::string png = scratch / "out.png";
  const Case cases[] = {
      {{"convert", rose, "--size=16", "--colours=2", "--output=" + out}, out},
      {{"convert", rose, "-s", "16", "-c", "2", "-o", out}, out},
      {{"convert", rose, "-s16", "-c2", "-o" + out}, out},
      {{"convert", "--colors", "2", "-o", out, "--size", "16", rose}, out},
      {{"convert", rose, "--colors=2", "-s", "16", "-o", out}, out},
      // The last of a repeated option counts, as with most tools.
      {{"convert", rose, "-s", "48", "-s", "16", "-c", "2", "-o", out}, out},
      {{"convert", "-s", "16", "-c", "2", "-o", out, "--", rose}, out},
      {{"render", icon, "--index=4", "--output=" + png}, png},
      {{"render", icon, "-i", "4", "-o", png}, png},
      {{"render", "-i4", "-o" + png, icon}, png},
  };
  // Each case writes either `out` or `png`, and is compared with the reference made by the
  // matching command.
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // Removing the output first stops a file left by an earlier case from passing for one this
    // case never wrote.
    fs::remove(c.output);
    const ProcessResult run = Cli(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadAll(c.output), c.output == out ? iconRef : pngRef);
  }
}

TEST(CliHabits, OptionMistakesAreUsageErrorsThatSayWhatIsAllowed) {
  const std::string rose = Fixture("pictures/rose.jpg");
  ScratchFolder scratch;
  const std::string out = scratch / "out.ico";
  struct Case {
    std::vector<std::string> args;
    std::string lastLine;  // the whole last line of standard error
  };
  // Each case is a mistake in one option, and the expected text is the exact final line of
  // standard error.
  const Case cases[] = {
      {{"convert", rose, "-o", out, "--size", "300"},
       "--size must be a number from 1 to 256, not '300'"},
      {{"convert", rose, "-o", out, "--size=x"}, "--size must be a number from 1 to 256, not 'x'"},
      {{"convert", rose, "-o", out, "-s", "0"}, "-s must be a number from 1 to 256, not '0'"},
      {{"convert", rose, "-o", out, "--colors", "3"},
       "--colors must be 2, 16 or 256 colours, or 1, 4, 8, 24 or 32 bits, not '3'"},
      {{"convert", rose, "-o", out, "--size"}, "option --size needs a value"},
      {{"convert", rose, "-o", out, "--bmp=yes"}, "option --bmp takes no value, not 'yes'"},
      {{"convert", rose, "-o", out, "-x"}, "unknown option -x"},
      {{"convert", rose, "-o", out, "--colour-count=2"}, "unknown option --colour-count"},
      {{"render", Fixture("icons/multi_10_images_b.ico"), "-o", scratch / "x.png", "-i"},
       "option -i needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    // A usage error begins with the command's usage and ends with one line that names the option
    // and what it accepts.
    EXPECT_TRUE(run.err.starts_with("usage: brennixico-cli " + c.args[0])) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nbrennixico-cli: " + c.lastLine + "\n")) << run.err;
  }
  // No mistaken command may leave a file behind, not even a partial one.
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST(CliHabits, HelpForTheProgramAndEachCommand) {
  const ProcessResult program = Cli({"help"});
  ASSERT_EQ(program.exitCode, 0) << program.err;
  EXPECT_EQ(Cli({"--help"}).out, program.out);
  EXPECT_EQ(Cli({"-h"}).out, program.out);

  // The command list: two spaces, the name, then its summary.
  std::map<std::string, std::string> summaries;
  // The 10 skips the length of "commands:\n", so reading starts at the first command line.
  std::istringstream lines(program.out.substr(program.out.find("commands:\n") + 10));
  // The list ends at the first line that is not indented by two spaces, such as a blank line.
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    const auto gap = line.find(' ', 2);
    // For "  info   shows an icon", the name runs from column 2 to the first space ("info"). The
    // summary starts at the first non-space after that gap ("shows an icon").
    summaries[line.substr(2, gap - 2)] = line.substr(line.find_first_not_of(' ', gap));
  }
  for (const char* expected : {"info", "render", "convert", "palette"}) {
    EXPECT_TRUE(summaries.contains(expected)) << program.out;
  }
  for (const auto& [name, summary] : summaries) {
    SCOPED_TRACE(name);
    const ProcessResult help = Cli({"help", name});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(Cli({name, "--help"}).out, help.out);
    // A command's own help must begin with the same summary the program's command list shows for
    // it.
    EXPECT_TRUE(help.out.starts_with(summary + "\n\nusage: brennixico-cli " + name)) << help.out;
    // It ends with an example of the command itself.
    const auto example = help.out.rfind("\nexample:\n  brennixico-cli " + name + " ");
    ASSERT_NE(example, std::string::npos) << help.out;
    // The 12 is the length of "\nexample:\n  ", so the search begins at the example's program
    // name. The first newline after it must be the last character of the help, so the example is
    // one line and comes last.
    EXPECT_EQ(help.out.find('\n', example + 12), help.out.size() - 1) << help.out;
  }

  const ProcessResult unknown = Cli({"help", "paint"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(Contains(unknown.err, "unknown command 'paint'")) << unknown.err;
  // Both version spellings print the program name and BRX_VERSION on standard output and exit with
  // 0.
  for (const char* flag : {"--version", "-V"}) {
    const ProcessResult version = Cli({flag});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("brennixico-cli ") + BRX_VERSION + "\n");
  }
}

// The kind of file written follows its name; where an option asks for another kind, the
// command refuses and writes nothing.
TEST(CliHabits, TheOutputNameChoosesTheKindOfFile) {
  const std::string rose = Fixture("pictures/rose.jpg");
  const std::string icon = Fixture("icons/multi_10_images_b.ico");
  ScratchFolder scratch;
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string starts;  // the file's first bytes, or "" for a refusal
  };
  // The length is given explicitly because of the embedded NULs; the bytes are an ICO header's
  // reserved zero followed by type 1.
  const std::string ico("\0\0\1\0", 4);
  // These are the first four bytes of the PNG signature.
  const std::string png("\x89PNG", 4);
  const Case cases[] = {
      {{"convert", rose, "-o", scratch / "a.ico"}, scratch / "a.ico", ico},
      {{"convert", rose, "-o", scratch / "b.Bmp"}, scratch / "b.Bmp", "BM"},
      {{"convert", rose, "-o", scratch / "c"}, scratch / "c", ico},
      {{"convert", rose, "--bmp", "-o", scratch / "d"}, scratch / "d", "BM"},
      {{"convert", rose, "-o", scratch / "e.png"}, scratch / "e.png", ""},
      {{"convert", rose, "--bmp", "-o", scratch / "f.ico"}, scratch / "f.ico", ""},
      {{"convert", rose, "--method", "image-list", "-o", scratch / "g.bmp"}, scratch / "g.bmp", ""},
      {{"render", icon, "-o", scratch / "h.png"}, scratch / "h.png", png},
      {{"render", icon, "-o", scratch / "i.BMP"}, scratch / "i.BMP", "BM"},
      {{"render", icon, "-o", scratch / "j"}, scratch / "j", png},
      {{"render", icon, "-o", scratch / "k.jpg"}, scratch / "k.jpg", ""},
      {{"render", icon, "-o", scratch / "l.ico"}, scratch / "l.ico", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const ProcessResult run = Cli(c.args);
    // An empty `starts` marks a clash between the output name and an option, or an unsupported
    // extension. Such a case must be a usage error and create no file.
    if (c.starts.empty()) {
      EXPECT_EQ(run.exitCode, 2);
      // The refusal names the file, and says how the kind is chosen.
      EXPECT_TRUE(Contains(run.err, "'" + c.output + "'")) << run.err;
      EXPECT_TRUE(Contains(run.err, "name")) << run.err;
      EXPECT_FALSE(fs::exists(c.output));
    } else {
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // Case does not matter: "b.Bmp" and "i.BMP" still give BMP files. A name with no extension
      // gets the command's default kind.
      EXPECT_TRUE(ReadAll(c.output).starts_with(c.starts));
    }
  }
}

TEST(CliHabits, DashWritesToStandardOutputButNotToATerminal) {
  const std::string rose = Fixture("pictures/rose.jpg");
  const std::string icon = Fixture("icons/multi_10_images_b.ico");
  ScratchFolder scratch;
  struct Case {
    std::vector<std::string> toFile;  // the command with -o FILE appended
    std::string file;
  };
  const Case cases[] = {
      {{"convert", rose, "-s", "48"}, scratch / "a.ico"},
      {{"convert", rose, "--bmp"}, scratch / "b.bmp"},
      {{"convert", rose, "--method", "image-list"}, scratch / "c.ico"},
      {{"render", icon, "-i", "2"}, scratch / "d.png"},
      {{"extract", Fixture("executables/winemine_i386.exe"), "--group=1"}, scratch / "e.ico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.toFile));
    std::vector<std::string> args = c.toFile;
    // The file run comes first and gives the exact bytes that the "-" run must send to standard
    // output.
    args.insert(args.end(), {"-o", c.file});
    ASSERT_EQ(Cli(args).exitCode, 0);
    // The last argument is the file name just appended, so replacing it keeps "-o" and asks for
    // standard output instead.
    args.back() = "-";
    const ProcessResult piped = Cli(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadAll(c.file));
    EXPECT_EQ(piped.err, "");

    std::string screen;
    const ProcessResult onTerminal = CliOnTerminal(args, screen);
    // Binary output is refused when standard output is a terminal. The refusal is a usage error,
    // it names the terminal, and nothing reaches the screen.
    EXPECT_EQ(onTerminal.exitCode, 2) << onTerminal.err;
    EXPECT_TRUE(Contains(onTerminal.err, "terminal")) << onTerminal.err;
    EXPECT_EQ(screen, "");
  }
  // Several pictures cannot share standard output.
  const ProcessResult several = Cli({"convert", rose, Fixture("pictures/logo.png"), "-o", "-"});
  // Several inputs with "-o -" are a usage error, and nothing is written to standard output.
  EXPECT_EQ(several.exitCode, 2);
  EXPECT_EQ(several.out, "");
}

// A folder this process may not write in: a read-only one of our own, or, for a user the
// permission bits do not bind, one the system keeps to itself.
std::string UnwritableFolder(const ScratchFolder& scratch) {
  // The permission bits bind a user other than root, so an owner-only read and execute folder
  // refuses new files.
  if (geteuid() != 0) {
    const std::string folder = scratch / "read-only";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return folder;
  }
  // mkstemp replaces the trailing XXXXXX in place, so it needs a writable buffer; the string's
  // data() provides it.
  std::string probe = "/sys/brx-probe-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    // If root can create files under /sys here, no folder on this system refuses it, and the test
    // skips.
    return {};
  }
  // Only a permission refusal makes /sys usable. Any other failure gives an empty string, which
  // also leads to a skip.
  return errno == EACCES ? "/sys" : std::string();
}

TEST(CliMessages, AFolderWeMayNotWriteInIsNamedWithTheSystemsReason) {
  ScratchFolder scratch;
  const std::string folder = UnwritableFolder(scratch);
  if (folder.empty()) GTEST_SKIP() << "no folder here refuses this user";
  const std::string rose = Fixture("pictures/rose.jpg");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string err;
  };
  const std::string ico = folder + "/x.ico", bmp = folder + "/x.bmp", pal = folder + "/x.pal",
                    png = folder + "/x.png";
  // Every write path, whether icon, wizard icon, bitmap, palette or PNG, must report the refusal
  // in the same single sentence with the system's reason.
  const Case cases[] = {
      // One failure, one sentence, whichever path wrote.
      {{"convert", rose, "-o", ico}, ico, ico + ": cannot write the file (Permission denied)"},
      {{"convert", rose, "--wizard", "-o", ico},
       ico,
       ico + ": cannot write the file (Permission denied)"},
      {{"convert", rose, "-o", bmp}, bmp, bmp + ": cannot write the file (Permission denied)"},
      {{"palette", "create", "halftone", "-o", pal},
       pal,
       pal + ": cannot write the file (Permission denied)"},
      {{"render", Fixture("icons/multi_10_images_b.ico"), "-o", png},
       png,
       png + ": cannot write the file (Permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "brennixico-cli: " + c.err + "\n");
    // The failed run must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(c.output));
  }
  // A folder for several pictures that cannot be made there, with the reason the system gives
  // for it.
  const std::string sub = folder + "/sub/";
  // The test first checks that it cannot make the folder itself. It then takes strerror(errno) at
  // once, before any later call can change errno, so the expected reason matches whatever this
  // system reports.
  ASSERT_NE(mkdir(sub.c_str(), 0777), 0);
  const std::string reason = std::strerror(errno);
  const ProcessResult run = Cli({"convert", rose, Fixture("pictures/logo.png"), "-o", sub});
  EXPECT_EQ(run.exitCode, 1);
  // The message names the folder with its trailing slash, just as it was given after -o.
  EXPECT_EQ(run.err, "brennixico-cli: " + sub + ": cannot make the folder (" + reason + ")\n");
}

}  // namespace
