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
};

struct CommandRegistration {
  explicit CommandRegistration(const CliCommand& command);
};

// Wrong usage (UsageError, from the shared option habits) makes the CLI print the command's
// usage line and exit with status 2.
