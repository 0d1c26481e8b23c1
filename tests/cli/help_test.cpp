// brennixico-cli's help as a terminal user reads it, and the shell completions made from the
// same option tables: every command and every option the help names can be completed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/cli_test_util.h"
#include "tests/support/pe_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;

std::vector<std::string> Commands() {
  const std::string help = Cli({"help"}).out;
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("commands:\n") + 10));
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");)
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  return names;
}

// Every --option a command's help names.
std::set<std::string> OptionsInHelp(const std::string& command) {
  const std::string help = Cli({"help", command}).out;
  std::set<std::string> options;
  const std::regex option("(^|[\\s\\[(,|])(--[a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
    options.insert((*it)[2]);
  return options;
}

TEST(CliHelp, FitsEightyColumnsAndExplainsTheWizardsIconOnce) {
  std::vector<std::vector<std::string>> helps = {{"help"}};
  for (const std::string& command : Commands()) helps.push_back({"help", command});
  ASSERT_GE(helps.size(), 8u);
  for (const auto& args : helps) {
    const ProcessResult run = Cli(args);
    SCOPED_TRACE(args.back());
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream in(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_LE(lines[k].size(), 80u) << lines[k];
      // Text continued on the next line filled this one first: the next line's first word did
      // not fit here. The next line continues this one when it starts where this one's text
      // does (its own indent, or the column after an option's or an entry's name) and is not a
      // new option or entry ("name  description") itself.
      if (k + 1 == lines.size() || lines[k].empty()) continue;
      const std::string& line = lines[k];
      const std::string& next = lines[k + 1];
      const std::size_t indent = next.find_first_not_of(' ');
      if (indent == std::string::npos || indent < 4 || next[indent] == '-') continue;
      const auto entryColumn = [](const std::string& text) {
        const std::size_t start = text.find_first_not_of(' ');
        const std::size_t gap = text.find("  ", start);
        return gap == std::string::npos ? std::string::npos : text.find_first_not_of(' ', gap);
      };
      if (entryColumn(next) != std::string::npos && entryColumn(next) < indent + 24) continue;
      if (indent != line.find_first_not_of(' ') && indent != entryColumn(line)) continue;
      const std::size_t word = next.find(' ', indent);
      const std::size_t wordSize = (word == std::string::npos ? next.size() : word) - indent;
      EXPECT_GT(line.size() + 1 + wordSize, 80u) << line << "\n" << next;
    }
  }
  const std::string convert = Cli({"help", "convert"}).out;
  // The modern options come first; the wizard's icon is told once, under --wizard.
  EXPECT_LT(convert.find("  --profile"), convert.find("  --wizard"));
  EXPECT_LT(convert.find("  -s, --size"), convert.find("  --crop"));
  const std::regex wizardIcon("the BrennixICO wizard makes");
  EXPECT_EQ(std::distance(std::sregex_iterator(convert.begin(), convert.end(), wizardIcon),
                          std::sregex_iterator()),
            1);
  EXPECT_NE(convert.find("RGB(150,150,150)"), std::string::npos);
}

TEST(CliHelp, BashCompletesEveryCommandAndOption) {
  ScratchFolder dir;
  const ProcessResult script = Cli({"completions", "bash"});
  ASSERT_EQ(script.exitCode, 0) << script.err;
  WriteFile(dir / "brennixico-cli.bash", Bytes(script.out.begin(), script.out.end()));
  const std::string source = "source " + petest::ShellQuote(dir / "brennixico-cli.bash") + "; ";
  // Loaded by bash, it registers itself.
  auto run = petest::RunShell("bash -c " + petest::ShellQuote(source + "complete -p brennixico-cli"));
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.text, "complete -o bashdefault -o filenames -F _brennixico_cli brennixico-cli\n");

  // What bash offers after the program's name, and after each command and a dash.
  const auto offered = [&](const std::string& words) {
    const std::string line = source + "COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                             "_brennixico_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const auto result = petest::RunShell("bash -c " + petest::ShellQuote(line));
    EXPECT_EQ(result.status, 0) << result.error;
    std::set<std::string> words_;
    std::istringstream lines(result.text);
    for (std::string w; std::getline(lines, w);) words_.insert(w);
    return words_;
  };
  const std::set<std::string> commands = offered("brennixico-cli ''");
  for (const std::string& command : Commands()) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(commands.contains(command));
    const std::set<std::string> options = offered("brennixico-cli " + command + " -");
    for (const std::string& option : OptionsInHelp(command))
      EXPECT_TRUE(options.contains(option)) << option;
    for (const char* common : {"--quiet", "--verbose", "--help"})
      EXPECT_TRUE(options.contains(common)) << common;
  }
  EXPECT_EQ(offered("brennixico-cli palette s"), (std::set<std::string>{"show"}));
  // A value of a few words is one of them.
  EXPECT_EQ(offered("brennixico-cli convert --profile ''"),
            (std::set<std::string>{"windows", "classic", "favicon", "macos"}));
}

// zsh and fish load their completions and complete as a user pressing Tab sees it: zsh through
// compinit in an interactive shell of its own, fish through `complete -C`.
TEST(CliHelp, ZshAndFishCompleteCommandsOptionsAndValues) {
  ScratchFolder dir;
  WriteFile(dir / "widget.png", Bytes{1});
  for (const char* shell : {"zsh", "fish"}) {
    const ProcessResult script = Cli({"completions", shell});
    ASSERT_EQ(script.exitCode, 0) << shell;
    WriteFile(dir / (std::string(shell) == "zsh" ? "_brennixico-cli" : "brennixico-cli.fish"),
              Bytes(script.out.begin(), script.out.end()));
  }
  const std::string d = dir.Path().string();
  struct Case {
    std::string typed;
    std::string completed;  // the last word as completion leaves it
  };
  const Case cases[] = {
      {"brennixico-cli conv", "convert"},
      {"brennixico-cli --vers", "--version"},
      {"brennixico-cli help ren", "render"},
      {"brennixico-cli convert --prof", "--profile"},
      {"brennixico-cli render x.ico --fr", "--frame"},
      {"brennixico-cli convert -q --profile mac", "macos"},
      {"brennixico-cli convert --png 2", "256"},
      {"brennixico-cli palette sh", "show"},
      {"brennixico-cli convert " + d + "/wid", d + "/widget.png"},
  };
  std::vector<std::string> args = {"/usr/bin/zsh", "-f",
                                   std::string(BRX_SOURCE_DIR) + "/tests/cli/complete_in_zsh.zsh", d};
  for (const Case& c : cases) args.push_back(c.typed);
  const ProcessResult zsh = RunProcess(args);
  ASSERT_EQ(zsh.exitCode, 0) << zsh.err;
  std::istringstream zshLines(zsh.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string line;
    ASSERT_TRUE(std::getline(zshLines, line)) << zsh.out;
    const std::string before = c.typed.substr(0, c.typed.rfind(' ') + 1);
    EXPECT_EQ(line, "[" + before + c.completed + " ]") << "zsh";

    const ProcessResult fish = RunProcess(
        {"/usr/bin/fish", "--no-config", "-c",
         "source " + petest::ShellQuote(dir / "brennixico-cli.fish") + "; complete -C " +
             petest::ShellQuote(c.typed)});
    ASSERT_EQ(fish.exitCode, 0) << fish.err;
    // One candidate a line, its description after a tab.
    EXPECT_EQ(fish.out.substr(0, fish.out.find_first_of("\t\n")) + "\n",
              c.completed + "\n") << "fish: " << fish.out;
    EXPECT_EQ(std::count(fish.out.begin(), fish.out.end(), '\n'), 1) << "fish: " << fish.out;
  }
  // fish offers every command after the program's name.
  const ProcessResult fish = RunProcess(
      {"/usr/bin/fish", "--no-config", "-c",
       "source " + petest::ShellQuote(dir / "brennixico-cli.fish") + "; complete -C 'brennixico-cli '"});
  std::set<std::string> offered;
  std::istringstream lines(fish.out);
  for (std::string line; std::getline(lines, line);) offered.insert(line.substr(0, line.find('\t')));
  const std::vector<std::string> names = Commands();
  std::set<std::string> commands(names.begin(), names.end());
  commands.insert("help");
  EXPECT_EQ(offered, commands);
}

}  // namespace
