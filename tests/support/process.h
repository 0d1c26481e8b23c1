#pragma once

// Running another program from a test or a benchmark: our own programs, or a peer to compare
// with. Needs neither Qt nor GoogleTest, so benchmarks use it too.

#include <filesystem>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;  // -1 when the program did not exit normally, or could not start
  std::string out;    // standard output, or what reached the terminal
  std::string err;    // standard error, or why the program could not start
  double seconds = 0; // wall time from start to end
};

struct ProcessOptions {
  std::filesystem::path folder = {};  // the program's working folder; empty for ours
  // Standard output on a terminal of its own (a pseudo-terminal), as a user running the program
  // by hand has it.
  bool terminal = false;
  // Standard error on that terminal too, so what the program draws there joins `out`.
  bool errorOnTerminal = false;
  // NAME=value entries added to (or replacing those of) our environment.
  std::vector<std::string> environment = {};
};

// Runs argv[0] (a path, not looked up) with the arguments and no input, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// The same, in `folder`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& folder);
