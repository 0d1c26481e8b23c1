#pragma once

// The command-line habits every program of the project shares (the CLI's commands, the wizard,
// the thumbnailer): every option takes its value as "--name=VALUE" or "--name VALUE", and its
// short form as "-n VALUE" or "-nVALUE". "--" ends the options; "-" alone is an operand.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Wrong usage: the program prints its usage line and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsHelpFlag(std::string_view arg);     // --help, -h
bool IsVersionFlag(std::string_view arg);  // --version, -V

struct KnownOption {
  std::string_view name;  // the long name without dashes: "size"
  char shortName = 0;     // 's' for -s, or 0
  bool takesValue = false;
  std::string_view alias = {};  // another spelling of the long name: "colors" beside "colours"
  bool singleDash = false;      // also written "-name" (as the toolkit's own options are)
  // The words its value is one of, space-separated ("all 256 none"), for shell completions;
  // empty for a free value (a file, a number).
  std::string_view values = {};
};

struct GivenOption {
  std::string_view name;  // the long name, whichever spelling (alias or short form) was used
  std::string spelled;    // as the user wrote it ("-c", "--colors"), for messages
  std::string value;      // empty for a flag
  std::size_t known = 0;  // its place in the table of known options
};

struct ParsedArgs {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;

  bool Has(std::string_view name) const;
};

// Splits `args` into options and operands; a UsageError for an unknown option, a missing value
// or a value given to a flag.
ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const KnownOption> known);
ParsedArgs ParseArgs(std::span<const std::string> args, std::initializer_list<KnownOption> known);

// The number of single-letter insertions, deletions, substitutions and swaps of neighbours that
// turn one word into the other.
std::size_t EditDistance(std::string_view a, std::string_view b);
// Of `candidates`, the one nearest to `word` when it is near enough to be what was meant (a
// slip of a letter or two); "" otherwise.
std::string_view NearestWord(std::string_view word, std::span<const std::string_view> candidates);

// A whole decimal number within [lo, hi], or a UsageError naming `what`.
int ParseInt(std::string_view text, int lo, int hi, std::string_view what);
// One of `allowed`, or a UsageError that lists them: "--size must be 16, 32 or 48, not '20'".
// `note` follows the list ("24 (true colour)" style remarks go there).
int ParseChoice(std::string_view text, std::initializer_list<int> allowed, std::string_view what,
                std::string_view note = {});
