/*
 * Writes completion scripts for bash, zsh and fish, built from the table AllCommands returns. Each
 * generator prints fixed script text around one branch per command, listing its options and the
 * common ones, its actions, and the words some option values may be. Single-quoting goes through
 * Quoted, and PrintCompletions chooses the generator from its single argument.
 */
#include "cli/completions.h"

#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace {

// "--size -s --colours --colors -c": every spelling of a command's options and of the common ones.
std::string Spellings(const CliCommand& command, bool withValueOnly = false) {
  // For bash, withValueOnly lists just the options that take a value; the script completes file
  // names after these.
  std::string words;
  const auto add = [&](const KnownOption& option) {
    if (withValueOnly && !option.takesValue) return;
    // The first spelling gets no leading space, so the list is words joined by single spaces.
    words += (words.empty() ? "--" : " --") + std::string(option.name);
    if (!option.alias.empty()) words += " --" + std::string(option.alias);
    if (option.shortName != 0) words += std::string(" -") + option.shortName;
  };
  for (const KnownOption& option : command.options) add(option);
  for (const KnownOption& option : kCommonOptions) add(option);
  return words;
}

// Words joined by single spaces, as a shell's word lists are written.
void AddWord(std::string& words, std::string_view word) {
  if (!words.empty()) words += ' ';
  words += word;
}

std::string Names(const std::vector<CliCommand>& commands) {
  std::string names;
  for (const CliCommand& c : commands) AddWord(names, c.name);
  return names;
}

std::string Actions(const CliCommand& command) {
  std::string words;
  for (const std::string_view a : command.actions) AddWord(words, a);
  return words;
}

// Every spelling of each option of `command` whose value is one of a few words, with those words.
std::vector<std::pair<std::string, std::string_view>> ValueWords(const CliCommand& command) {
  // option.values is one string of words. Every spelling of the option (long, alias and short) is
  // paired with that same string.
  std::vector<std::pair<std::string, std::string_view>> out;
  for (const KnownOption& option : command.options) {
    if (option.values.empty()) continue;
    out.emplace_back("--" + std::string(option.name), option.values);
    if (!option.alias.empty()) out.emplace_back("--" + std::string(option.alias), option.values);
    if (option.shortName != 0) out.emplace_back(std::string("-") + option.shortName, option.values);
  }
  return out;
}

// Single quotes for a shell: ' becomes '\''.
std::string Quoted(std::string_view text) {
  // For example it's becomes 'it'\''s': close the quote, write an escaped quote, and reopen.
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The script completes commands at word 1. After that it offers value words keyed on "command
// previous-word", files after any option that takes a value, options when the word starts with
// '-', the command's actions at word 2, and files otherwise.
void Bash(std::ostream& out) {
  const auto commands = AllCommands();
  out << "# bash completion for brennixico-cli\n"
         "_brennixico_cli() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "  local commands=" << Quoted(Names(commands) + " help") << "\n"
         "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$commands --help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  local options='' valued='' actions=''\n"
         "  case \"${COMP_WORDS[1]}\" in\n"
         "    help) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); return ;;\n";
  for (const CliCommand& c : commands) {
    out << "    " << c.name << ") options=" << Quoted(Spellings(c))
        << " valued=" << Quoted(Spellings(c, true)) << " actions=" << Quoted(Actions(c))
        << " ;;\n";
  }
  out << "  esac\n"
         "  case \"${COMP_WORDS[1]} $prev\" in\n";
  // Keyed on the command name as well as the option, so one option name can offer different words
  // in different commands.
  for (const CliCommand& c : commands)
    for (const auto& [spelling, values] : ValueWords(c))
      out << "    " << Quoted(std::string(c.name) + " " + spelling) << ") COMPREPLY=($(compgen -W "
          << Quoted(values) << " -- \"$cur\")); return ;;\n";
  // valued and prev are padded with spaces so that only a whole option spelling matches, not part
  // of a longer one.
  out << "  esac\n"
         "  if [[ \" $valued \" == *\" $prev \"* ]]; then\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -n $actions && $COMP_CWORD -eq 2 ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$actions\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -o bashdefault -F _brennixico_cli brennixico-cli\n";
}

// The commands array pairs each name with its summary for _describe. The per-command arms assign
// zsh arrays that the final tests read.
void Zsh(std::ostream& out) {
  const auto commands = AllCommands();
  out << "#compdef brennixico-cli\n"
         "# zsh completion for brennixico-cli\n"
         "local -a commands options actions\n"
         "commands=(\n";
  for (const CliCommand& c : commands)
    out << "  " << Quoted(std::string(c.name) + ":" + std::string(c.summary)) << "\n";
  out << "  'help:the help of the program or of a command'\n"
         ")\n"
         "if (( CURRENT == 2 )); then\n"
         "  if [[ $PREFIX == -* ]]; then\n"
         "    compadd -- --help --version\n"
         "  else\n"
         "    _describe -t commands command commands\n"
         "  fi\n"
         "  return\n"
         "fi\n"
         "case $words[2] in\n"
         "  help) _describe -t commands command commands; return ;;\n";
  for (const CliCommand& c : commands) {
    // Spellings and actions are written bare, so zsh's parser splits them into the array's words.
    out << "  " << c.name << ") options=(" << Spellings(c) << ") actions=(" << Actions(c)
        << ") ;;\n";
  }
  out << "esac\n"
         "case \"$words[2] $words[CURRENT-1]\" in\n";
  // The values are also written unquoted, so compadd receives each word as a separate argument.
  for (const CliCommand& c : commands)
    for (const auto& [spelling, values] : ValueWords(c))
      out << "  " << Quoted(std::string(c.name) + " " + spelling) << ") compadd -- " << values
          << "; return ;;\n";
  out << "esac\n"
         "if [[ $PREFIX == -* ]]; then\n"
         "  compadd -a options\n"
         "elif (( CURRENT == 3 && ${#actions} )); then\n"
         "  compadd -a actions\n"
         "else\n"
         "  _files\n"
         "fi\n";
}

// Fish needs one complete line per option. An alias gets its own line carrying the same value
// flags.
void Fish(std::ostream& out) {
  const auto commands = AllCommands();
  out << "# fish completion for brennixico-cli\n"
         "complete -c brennixico-cli -f -n __fish_use_subcommand -a help -d 'the help of the "
         "program or of a command'\n"
         "complete -c brennixico-cli -f -n __fish_use_subcommand -l help -s h\n"
         "complete -c brennixico-cli -f -n __fish_use_subcommand -l version -s V\n"
         "complete -c brennixico-cli -f -n '__fish_seen_subcommand_from help' -a "
      << Quoted(Names(commands)) << "\n";
  for (const CliCommand& c : commands) {
    out << "complete -c brennixico-cli -f -n __fish_use_subcommand -a " << c.name << " -d "
        << Quoted(c.summary) << "\n";
  }
  for (const CliCommand& c : commands) {
    const std::string when = "-n " + Quoted("__fish_seen_subcommand_from " + std::string(c.name));
    const auto add = [&](const KnownOption& option) {
      // A value of a few words offers those; any other value, files.
      const std::string value = !option.values.empty() ? " -x -a " + Quoted(option.values)
                                : option.takesValue    ? " -r -F"
                                                       : "";
      out << "complete -c brennixico-cli " << when << " -l " << option.name;
      if (option.shortName != 0) out << " -s " << option.shortName;
      out << value << "\n";
      if (!option.alias.empty())
        out << "complete -c brennixico-cli " << when << " -l " << option.alias << value << "\n";
    };
    for (const KnownOption& option : c.options) add(option);
    for (const KnownOption& option : kCommonOptions) add(option);
    // Actions are offered as plain words with file completion turned off (-f).
    for (const std::string_view action : c.actions)
      out << "complete -c brennixico-cli " << when << " -f -a " << action << "\n";
  }
}

}  // namespace

int PrintCompletions(std::span<const std::string> args, std::ostream& out) {
  // Any argument count other than one leaves shell empty, which falls through to the usage line
  // and status 2.
  const std::string shell = args.size() == 1 ? args[0] : std::string();
  if (shell == "bash") {
    Bash(out);
  } else if (shell == "zsh") {
    Zsh(out);
  } else if (shell == "fish") {
    Fish(out);
  } else {
    std::cerr << "usage: brennixico-cli completions bash|zsh|fish\n";
    return 2;
  }
  return 0;
}
