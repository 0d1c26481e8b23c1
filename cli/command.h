#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/options.h"

// One command of brennixico-cli. Each command lives in its own cmd_*.cpp and registers itself
// with a static CommandRegistration, so adding a command touches nothing else.
struct CliCommand {
  std::string_view name;
  std::string_view summary;  // one line: the command list, and the first line of its help
  std::string_view usage;    // the usage line, then options and notes, printed by its help
  int (*run)(std::span<const std::string> args);  // args after the command name
  int order = 100;                                // place in the command list
  std::string_view example = {};  // one typical command line, the last line of its help
  // Its options, for help's did-you-mean and the shell completions; the options the CLI takes
  // everywhere (-q, -v, -h) are not listed.
  std::span<const KnownOption> options = {};
  // Words its first operand may be (palette's actions), for the completions.
  std::span<const std::string_view> actions = {};
};

// Options every command takes: said once in main, before the command sees its arguments.
inline constexpr KnownOption kCommonOptions[] = {
    {"quiet", 'q', false}, {"verbose", 'v', false}, {"help", 'h', false}};

// Every command, in the order of the command list.
std::vector<CliCommand> AllCommands();

struct CommandRegistration {
  explicit CommandRegistration(const CliCommand& command);
};

// Wrong usage (UsageError, from the shared option habits) makes the CLI print the command's
// usage line and exit with status 2.
