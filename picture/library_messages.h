#pragma once

// Codec libraries speak for themselves: Qt's image readers through Qt's message handler, libpng
// and others on the C library's standard error. What they say on a thread while a
// LibraryMessages lives there belongs to it, and so to the picture being loaded there, to join
// that load's one error. What is said on other threads, or on this one outside such a load, goes
// where it always went. Any number of threads may each hold one at the same time; on one thread
// the innermost takes what is said.
//
// The standard error is routed once for the whole process, before main: a stream whose writes go
// to the speaking thread's LibraryMessages, or else straight to file descriptor 2, so nothing
// written there is held back or reordered. Output written to the descriptor itself (a
// sanitizer's report) is never caught.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The libraries' reason: the first warning said through Qt, else the first line printed on
  // the standard error ("libpng error: Read Error"); "" when they said nothing.
  std::string Reason() const;
  // `why`, with the libraries' reason after it in brackets when they gave one.
  std::string Explain(const std::string& why) const;
  // Every line said, through Qt and printed, in the order said.
  const std::vector<std::string>& Lines() const { return lines_; }

  // The toolkit's routing of its own messages, run as each load starts (see qt_module.h).
  static void SetOnEachLoad(void (*hook)());

  // For the routing: what was said on this thread.
  static LibraryMessages* OnThisThread();
  void TakeWarning(std::string line);
  void TakePrinted(const char* data, std::size_t size);

 private:
  LibraryMessages* outer_;
  std::vector<std::string> lines_;
  std::string firstWarning_;
  std::string firstPrinted_;
  std::string partial_;  // a printed line not yet ended
};

// The routed standard error, for a library that takes a stream to write its errors to.
std::FILE* LibraryErrorStream();
