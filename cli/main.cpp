// brennixico-cli: the command-line companion of the wizard, over the same libraries.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/command.h"
#include "platform/error.h"

namespace {

std::vector<CliCommand>& Commands() {
  static std::vector<CliCommand> commands;
  return commands;
}

void PrintProgramHelp(std::ostream& out) {
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const CliCommand& a, const CliCommand& b) { return a.order < b.order; });
  out << "usage: brennixico-cli COMMAND [ARGS...]\n\n"
         "Icon files, palettes and picture conversion from the command line.\n\n"
         "commands:\n";
  for (const auto& c : commands) {
    out << "  " << c.name << std::string(c.name.size() < 10 ? 10 - c.name.size() : 1, ' ')
        << c.summary << "\n";
  }
  out << "\nRun 'brennixico-cli COMMAND --help' for a command's options.\n";
}

// Class errors carry big object-error numbers (printed in hex); platform errors small ones.
std::string FormatErrorNumber(std::int32_t number) {
  char buffer[16];
  if (number >= 0 && number < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "%d", number);
  } else {
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(number));
  }
  return buffer;
}

}  // namespace

CommandRegistration::CommandRegistration(const CliCommand& command) {
  Commands().push_back(command);
}

bool IsHelpFlag(std::string_view arg) { return arg == "--help" || arg == "-h"; }

const std::string& OptionValue(std::span<const std::string> args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
  return args[++i];
}

int ParseInt(std::string_view text, int lo, int hi, std::string_view what) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    throw UsageError(std::string(what) + " must be a number from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ", not '" + std::string(text) + "'");
  }
  return value;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: brennixico-cli COMMAND [ARGS...] (try --help)\n";
    return 2;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::cout << "brennixico-cli " << BRX_VERSION << "\n";
    return 0;
  }
  if (IsHelpFlag(args[0])) {
    PrintProgramHelp(std::cout);
    return 0;
  }
  const auto& commands = Commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const CliCommand& c) { return c.name == args[0]; });
  if (it == commands.end()) {
    std::cerr << "brennixico-cli: unknown command '" << args[0] << "' (try --help)\n";
    return 2;
  }
  std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return IsHelpFlag(a); })) {
    std::cout << "usage: " << it->usage << "\n\n" << it->summary << "\n";
    return 0;
  }
  try {
    return it->run(rest);
  } catch (const UsageError& e) {
    std::cerr << "usage: " << it->usage.substr(0, it->usage.find('\n')) << "\n"
              << "brennixico-cli: " << e.what() << "\n";
    return 2;
  } catch (const ClassError& e) {
    std::cerr << "brennixico-cli: error " << FormatErrorNumber(e.Number()) << ": "
              << e.Description() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "brennixico-cli: " << e.what() << "\n";
    return 1;
  }
}
