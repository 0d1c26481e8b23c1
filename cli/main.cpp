// brennixico-cli: the command-line companion of the wizard, over the same libraries.
#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"

namespace {

std::vector<CliCommand>& Commands() {
  static std::vector<CliCommand> commands;
  return commands;
}

const CliCommand* FindCommand(std::string_view name) {
  const auto& commands = Commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const CliCommand& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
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
  out << "\n"
         "Every option takes its value as --name VALUE or --name=VALUE. An output of - is\n"
         "standard output. 'brennixico-cli help COMMAND' (or COMMAND --help) tells more;\n"
         "--version (-V) prints the version.\n\n"
         "example:\n"
         "  brennixico-cli help convert\n";
}

// A command's help: its summary first, its example last.
void PrintCommandHelp(const CliCommand& command, std::ostream& out) {
  out << command.summary << "\n\nusage: " << command.usage << "\n";
  if (!command.example.empty()) out << "\nexample:\n  " << command.example << "\n";
}

int UnknownCommand(std::string_view name) {
  std::cerr << "brennixico-cli: unknown command '" << name
            << "' (run 'brennixico-cli help' for the list)\n";
  return 2;
}

int Help(std::span<const std::string> args) {
  if (args.empty()) {
    PrintProgramHelp(std::cout);
    return 0;
  }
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

}  // namespace

CommandRegistration::CommandRegistration(const CliCommand& command) {
  Commands().push_back(command);
}

int main(int argc, char** argv) {
  QuietToolkitNotes();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: brennixico-cli COMMAND [ARGS...] (run 'brennixico-cli help')\n";
    return 2;
  }
  if (IsVersionFlag(args[0])) {
    std::cout << "brennixico-cli " << BRX_VERSION << "\n";
    return 0;
  }
  std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (IsHelpFlag(args[0]) || args[0] == "help") return Help(rest);
  const CliCommand* command = FindCommand(args[0]);
  if (!command) return UnknownCommand(args[0]);
  if (std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return IsHelpFlag(a); })) {
    PrintCommandHelp(*command, std::cout);
    return 0;
  }
  try {
    return command->run(rest);
  } catch (const UsageError& e) {
    std::cout.flush();
    std::cerr << "usage: " << command->usage.substr(0, command->usage.find('\n')) << "\n"
              << "brennixico-cli: " << e.what() << "\n";
    return 2;
  } catch (const CliFailure& e) {
    PrintMessage(e.what());
    return 1;
  } catch (const std::exception& e) {
    PrintMessage(FailureText({}, e));
    return 1;
  }
}
