#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// One command of brennixico-cli. Each command lives in its own cmd_*.cpp and registers itself
// with a static CommandRegistration, so adding a command touches nothing else.
struct CliCommand {
  std::string_view name;
  std::string_view summary;  // one line for the command list
  std::string_view usage;    // the usage line and options, printed by --help
  int (*run)(std::span<const std::string> args);  // args after the command name
  int order = 100;           // place in the command list
};

struct CommandRegistration {
  explicit CommandRegistration(const CliCommand& command);
};

// Thrown for wrong usage: the CLI prints the command's usage line and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Helpers for argument parsing.
bool IsHelpFlag(std::string_view arg);
// The value after option args[i] (advancing i), or a UsageError naming the option.
const std::string& OptionValue(std::span<const std::string> args, std::size_t& i);
// A whole decimal number within [lo, hi], or a UsageError naming `what`.
int ParseInt(std::string_view text, int lo, int hi, std::string_view what);
