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
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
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
  // zsh and fish get theirs from the same tables.
  for (const char* shell : {"zsh", "fish"}) {
    const ProcessResult other = Cli({"completions", shell});
    EXPECT_EQ(other.exitCode, 0) << shell;
    EXPECT_NE(other.out.find("remove-signature"), std::string::npos) << shell;
  }
}

}  // namespace
