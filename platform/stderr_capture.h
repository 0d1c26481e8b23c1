#pragma once

// Some libraries print their complaints on the standard error themselves (libpng's default
// error handler does). While a StderrCapture lives, what the process writes there goes to a
// file of its own instead, so the complaint can be told in our own words or dropped. Captures
// nest within a thread; one started by another thread while one is running captures nothing.

#include <string>

class StderrCapture {
 public:
  // Starts capturing; when the standard error cannot be redirected, nothing is captured and it
  // is left as it was.
  StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Puts the standard error back.
  ~StderrCapture();

  // What was written so far (at most the first 4 KB).
  std::string Text() const;

 private:
  int saved_ = -1;     // the standard error as it was
  int captured_ = -1;  // the file it writes to meanwhile
};
