#pragma once

// Shell completions for bash, zsh and fish, written from the commands' own option tables so they
// cannot drift from what the commands take. `brennixico-cli completions SHELL` prints one; the
// build installs all three.

#include <ostream>
#include <span>
#include <string>

inline constexpr const char* kCompletionsCommand = "completions";

// Prints the completion script for the shell args[0] names; 2 and a usage line on standard error
// for anything else.
int PrintCompletions(std::span<const std::string> args, std::ostream& out);
