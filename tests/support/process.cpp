/*
 * Runs a program with posix_spawn and collects its exit code, standard output, standard error and
 * wall time. Each stream goes to an in-memory file, or to a pseudo-terminal when the options ask
 * for one. RunProcess prepares the streams first, then builds argv and an environment, spawns and
 * waits. In terminal mode it drains the terminal while polling for the exit. The memory files are
 * read only after the child has been reaped, always from offset 0, so the offset the child's
 * writes moved does not matter.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// A file that lives only in memory, for one output stream.
class MemoryFile {
 public:
  // MFD_CLOEXEC keeps this descriptor out of the child except where it is dup2'd onto 1 or 2. On
  // failure fd_ is -1, which RunProcess checks before spawning.
  MemoryFile() : fd_(memfd_create("brx-process-output", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int Fd() const { return fd_; }
  // Reads the whole file in 64 KiB steps with pread from offset 0 until end of file or an error,
  // retrying on EINTR.
  std::string Text() const {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  int fd_;
};

// Reads what is waiting on the terminal's side of a pseudo-terminal, waiting at most `ms`.
void Drain(int master, std::string& screen, int ms) {
  // Waits up to `ms` only for the first chunk; after that ms is 0, so the loop takes just what is
  // already waiting. With 20 ms, an idle terminal costs at most 20 ms per call.
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;  // EIO once the program's side is closed
    screen.append(buffer, static_cast<std::size_t>(n));
    ms = 0;
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  // An empty argv gives exitCode -1 with the reason in err, and nothing is started.
  if (argv.empty()) {
    result.err = "no program to run";
    return result;
  }
  MemoryFile out, err;
  int master = -1;
  std::string terminal;
  if (options.terminal) {
    // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal;
    // grantpt and unlockpt must succeed before the program's side can be opened by the name
    // ptsname gives.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      if (master >= 0) close(master);
      result.err = "no pseudo-terminal";
      return result;
    }
    terminal = ptsname(master);
  }
  if (out.Fd() < 0 || err.Fd() < 0) {
    if (master >= 0) close(master);
    result.err = std::string("no memory file: ") + std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  // Standard input is /dev/null, so a program that reads input sees end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.terminal)
    posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, out.Fd(), 1);
  // Standard error joins the terminal only when both flags are set; otherwise it always goes to
  // the memory file, even in terminal mode.
  if (options.terminal && options.errorOnTerminal)
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, err.Fd(), 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The caller's entries come first, then each inherited entry whose name (the text before '=')
  // none of them shares. With {"LANG=C"}, an inherited LANG is dropped and HOME is kept.
  std::vector<char*> env;
  for (const auto& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto named = [&entry](const std::string& added) {
      const auto equals = added.find('=');
      return entry.substr(0, entry.find('=')) == std::string_view(added).substr(0, equals);
    };
    if (std::none_of(options.environment.begin(), options.environment.end(), named))
      env.push_back(*e);
  }
  env.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp, so argv[0] is not searched in PATH; it returns an error number
  // rather than setting errno, hence strerror(spawned).
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (master >= 0) close(master);
    result.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  int status = 0;
  if (options.terminal) {
    // The terminal is read while the program runs: a full terminal would stop it writing.
    for (;;) {
      // Polls with WNOHANG, leaving once the child is reaped or waitpid fails other than by EINTR;
      // the final Drain then takes what the program wrote just before exiting.
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      Drain(master, result.out, 20);
    }
    Drain(master, result.out, 0);
    close(master);
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A program ended by a signal reports -1, like one that never started.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!options.terminal) result.out = out.Text();
  result.err = err.Text();
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  return RunProcess(argv, ProcessOptions{.folder = folder});
}
