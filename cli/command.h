#pragma once

#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Thrown for wrong usage: the CLI prints the command's usage line and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsHelpFlag(std::string_view arg);

// ---- Options ----
// Every option takes its value as "--name=VALUE" or "--name VALUE", and its short form as
// "-n VALUE" or "-nVALUE". "--" ends the options; "-" alone is an operand.

struct KnownOption {
  std::string_view name;  // the long name without dashes: "size"
  char shortName = 0;     // 's' for -s, or 0
  bool takesValue = false;
  std::string_view alias = {};  // another spelling of the long name: "colors" beside "colours"
};

struct GivenOption {
  std::string_view name;  // the long name, whichever spelling (alias or short form) was used
  std::string spelled;    // as the user wrote it ("-c", "--colors"), for messages
  std::string value;      // empty for a flag
};

struct ParsedArgs {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// Splits `args` into options and operands; a UsageError for an unknown option, a missing value
// or a value given to a flag.
ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const KnownOption> known);
ParsedArgs ParseArgs(std::span<const std::string> args, std::initializer_list<KnownOption> known);

// The value after option args[i] (advancing i), or a UsageError naming the option; for commands
// that walk their arguments themselves.
const std::string& OptionValue(std::span<const std::string> args, std::size_t& i);

// A whole decimal number within [lo, hi], or a UsageError naming `what`.
int ParseInt(std::string_view text, int lo, int hi, std::string_view what);
// One of `allowed`, or a UsageError that lists them: "--size must be 16, 32 or 48, not '20'".
// `note` follows the list ("24 (true colour)" style remarks go there).
int ParseChoice(std::string_view text, std::initializer_list<int> allowed, std::string_view what,
                std::string_view note = {});
