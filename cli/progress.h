#pragma once

// How far a batch of pictures has come, told on standard error as each picture is done. On a
// terminal one line is redrawn: a bar, the count, the rate and the time left. Elsewhere (a log,
// a pipe) each picture gets a plain line of its own, "[n/total] picture", which a script can
// follow. Failures are printed in full either way. Safe to call from several threads.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

class BatchProgress {
 public:
  // `fd` is where the lines go; `terminal` chooses the redrawn line.
  BatchProgress(std::size_t total, int fd, bool terminal);
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // One picture is done; `failure` is its failure line, or empty when it was converted.
  void Done(const std::string& picture, const std::string& failure);
  // Ends the redrawn line, if any.
  void Finish();

  // The redrawn line for `done` of `total` after `elapsed`: "[#####-----]  523/1000  812/s  1 s
  // left", the time left estimated from the rate so far.
  static std::string Line(std::size_t done, std::size_t total,
                          std::chrono::steady_clock::duration elapsed);

 private:
  void Write(const std::string& text) const;

  std::mutex lock_;
  const std::size_t total_;
  const int fd_;
  const bool terminal_;
  std::size_t done_ = 0;
  bool drawn_ = false;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
};
