// brennixico-cli: the command-line companion of the wizard, over the same libraries.
#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/command.h"
#include "cli/completions.h"
#include "cli/help.h"
#include "cli/messages.h"

namespace {

// The registry that CommandRegistration objects fill. It is a function-local static so that it
// exists before any registration made during another file's static initialisation.
std::vector<CliCommand>& Commands() {
  static std::vector<CliCommand> commands;
  return commands;
}

// Exact name match by linear search; nullptr when nothing matches, which callers turn into
// UnknownCommand.
const CliCommand* FindCommand(std::string_view name) {
  const auto& commands = Commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const CliCommand& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
}

constexpr const char* kCommonHelp =
    "  -q, --quiet        say nothing but errors\n"
    "  -v, --verbose      say more: notes, and the icon and palette libraries' own error "
    "numbers and texts\n"
    "  -h, --help         this help\n";

void PrintProgramHelp(std::ostream& out) {
  std::string text =
      "usage: brennixico-cli COMMAND [ARGS...]\n\n"
      "Icon files, palettes and picture conversion from the command line.\n\n"
      "commands:\n";
  for (const auto& c : AllCommands()) {
    // Names shorter than 10 are padded to 10 columns, so "convert" gets 3 spaces before its
    // summary; longer names get a single space.
    text += "  " + std::string(c.name) +
            std::string(c.name.size() < 10 ? 10 - c.name.size() : 1, ' ') + std::string(c.summary) +
            "\n";
  }
  text += std::string("\noptions of every command:\n") + kCommonHelp +
          "\n"
          "Every option takes its value as --name VALUE or --name=VALUE. An input of - is "
          "standard input, an output of - standard output. 'brennixico-cli help COMMAND' (or "
          "COMMAND --help) tells more; --version (-V) prints the version.\n\n"
          "exit status: 0 when all went well, 1 when something failed, 2 for a wrong command "
          "line.\n\n"
          "example:\n"
          "  brennixico-cli convert logo.png -o logo.ico\n";
  out << WrapHelp(text, HelpWidth());
}

// A command's help: its summary first, its example last.
void PrintCommandHelp(const CliCommand& command, std::ostream& out) {
  std::string text = std::string(command.summary) + "\n\nusage: " + std::string(command.usage) +
                     "\n\n" + kCommonHelp;
  if (!command.example.empty()) text += "\nexample:\n  " + std::string(command.example) + "\n";
  out << WrapHelp(text, HelpWidth());
}

int UnknownCommand(std::string_view name) {
  std::vector<std::string_view> names;
  for (const auto& c : Commands()) names.push_back(c.name);
  // "help" is no registered command but is a valid one, so it is offered as a suggestion too.
  names.push_back("help");
  // When NearestWord returns nothing, the hint to run help is printed instead of a suggestion.
  const std::string_view nearest = NearestWord(name, names);
  std::cerr << "brennixico-cli: unknown command '" << name << "'";
  if (!nearest.empty()) {
    std::cerr << "; did you mean '" << nearest << "'?\n";
  } else {
    std::cerr << " (run 'brennixico-cli help' for the list)\n";
  }
  return 2;
}

int Help(std::span<const std::string> args) {
  if (args.empty()) {
    PrintProgramHelp(std::cout);
    return 0;
  }
  // More than one name is a wrong command line, so the status is 2.
  if (args.size() > 1) {
    std::cerr << "usage: brennixico-cli help [COMMAND]\n"
              << "brennixico-cli: help takes one COMMAND\n";
    return 2;
  }
  const CliCommand* command = FindCommand(args[0]);
  if (!command) return UnknownCommand(args[0]);
  PrintCommandHelp(*command, std::cout);
  return 0;
}

// The first line of a command's usage, cut short of the terminal's usual width after a whole
// option ("[...]" standing for the rest, which its help lists).
std::string ShortUsage(std::string_view usage) {
  // 73 columns are left for the usage after the 7-character "usage: ".
  constexpr std::size_t kWidth = 80 - 7;  // "usage: "
  std::string line(usage.substr(0, usage.find('\n')));
  if (line.size() <= kWidth) return line;
  // The cut is made at the last " [" starting at or before column 67, which leaves room for "
  // [...]". For a 90-character line with " [" at 60 and 70, it cuts at 60. A long line with no
  // such bracket is returned whole.
  std::size_t cut = line.rfind(" [", kWidth - 6);
  if (cut == std::string::npos) return line;
  return line.substr(0, cut) + " [...]";
}

// Takes -q/--quiet and -v/--verbose out of the arguments (before a "--"), wherever they stand.
std::vector<std::string> TakeVerbosity(std::span<const std::string> args) {
  std::vector<std::string> rest;
  bool ended = false;
  for (const std::string& arg : args) {
    // Each -q or -v calls SetVerbosity, so the last one given wins. "--" itself, and every
    // argument after it, is passed on untouched.
    if (!ended && (arg == "-q" || arg == "--quiet")) {
      SetVerbosity(Verbosity::kQuiet);
    } else if (!ended && (arg == "-v" || arg == "--verbose")) {
      SetVerbosity(Verbosity::kVerbose);
    } else {
      ended = ended || arg == "--";
      rest.push_back(arg);
    }
  }
  return rest;
}

}  // namespace

// Each registration appends a copy, so Commands() is in registration order.
CommandRegistration::CommandRegistration(const CliCommand& command) {
  Commands().push_back(command);
}

std::vector<CliCommand> AllCommands() {
  // The sort works on a copy, and stable_sort keeps registration order among commands of equal
  // order.
  auto commands = Commands();
  std::stable_sort(commands.begin(), commands.end(),
                   [](const CliCommand& a, const CliCommand& b) { return a.order < b.order; });
  return commands;
}

int main(int argc, char** argv) {
  QuietToolkitNotes();
  // Verbosity flags are removed first, so they may stand before or after the command name.
  const std::vector<std::string> given(argv + 1, argv + argc);
  const std::vector<std::string> args = TakeVerbosity(given);
  if (args.empty()) {
    std::cerr << "usage: brennixico-cli COMMAND [ARGS...] (run 'brennixico-cli help')\n";
    return 2;
  }
  if (IsVersionFlag(args[0])) {
    std::cout << "brennixico-cli " << BRX_VERSION << "\n";
    return 0;
  }
  std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  // A leading -h/--help and "help" both go to Help with the rest, so "-h convert" shows convert's
  // help.
  if (IsHelpFlag(args[0]) || args[0] == "help") return Help(rest);
  // completions is handled here and is not registered, so it appears neither in the command list
  // nor among the suggestions.
  if (args[0] == kCompletionsCommand) return PrintCompletions(rest, std::cout);
  const CliCommand* command = FindCommand(args[0]);
  if (!command) return UnknownCommand(args[0]);
  // A help flag anywhere among the command's arguments, even after "--", shows help instead of
  // running the command.
  if (std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return IsHelpFlag(a); })) {
    PrintCommandHelp(*command, std::cout);
    return 0;
  }
  try {
    return command->run(rest);
  } catch (const UsageError& e) {
    // Standard output is flushed so that output already printed comes before the usage lines on
    // standard error.
    std::cout.flush();
    std::cerr << "usage: " << ShortUsage(command->usage) << "\n"
              << "brennixico-cli: " << e.what() << "\n";
    return 2;
  } catch (const CliFailure& e) {
    // A CliFailure's text is already composed with its file name, so it is printed as it is. Any
    // other exception goes through FailureText without a file name.
    PrintMessage(e.what());
    return 1;
  } catch (const std::exception& e) {
    PrintMessage(FailureText({}, e));
    return 1;
  }
}
