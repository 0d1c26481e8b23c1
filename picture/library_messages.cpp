#include "picture/library_messages.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

namespace {

// A flood of complaints about one file says no more than its first ones.
constexpr std::size_t kMostLines = 64;
constexpr std::size_t kLongestLine = 1024;

thread_local LibraryMessages* tCurrent = nullptr;

// Run as each load starts: the toolkit, when it is in the process, puts its message routing on
// top of whatever handler is installed now.
std::atomic<void (*)()> gOnEachLoad{nullptr};

// ---- The C library's standard error ----

void WriteToDescriptor(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

ssize_t WriteRouted(void*, const char* data, std::size_t size) {
  if (LibraryMessages* current = LibraryMessages::OnThisThread()) {
    current->TakePrinted(data, size);
  } else {
    WriteToDescriptor(data, size);
  }
  return static_cast<ssize_t>(size);
}

std::FILE* RouteStandardError() {
  cookie_io_functions_t functions{};
  functions.write = WriteRouted;
  std::FILE* routed = ::fopencookie(nullptr, "w", functions);
  if (!routed) return stderr;  // left as it was: libraries then print as they always did
  // Unbuffered, as the standard error always is: every write reaches its place at once.
  std::setvbuf(routed, nullptr, _IONBF, 0);
  stderr = routed;
  return routed;
}

// Before main, while the process has one thread: every later reader of `stderr` sees the routed
// stream.
std::FILE* const gRoutedStandardError = RouteStandardError();

}  // namespace

std::FILE* LibraryErrorStream() { return gRoutedStandardError; }

void LibraryMessages::SetOnEachLoad(void (*hook)()) { gOnEachLoad.store(hook); }

LibraryMessages::LibraryMessages() : outer_(tCurrent) {
  if (const auto hook = gOnEachLoad.load()) hook();
  tCurrent = this;
}

LibraryMessages::~LibraryMessages() {
  if (!partial_.empty()) TakePrinted("\n", 1);
  tCurrent = outer_;
}

LibraryMessages* LibraryMessages::OnThisThread() { return tCurrent; }

void LibraryMessages::TakeWarning(std::string line) {
  if (line.size() > kLongestLine) line.resize(kLongestLine);
  if (firstWarning_.empty()) firstWarning_ = line;
  if (lines_.size() < kMostLines) lines_.push_back(std::move(line));
}

void LibraryMessages::TakePrinted(const char* data, std::size_t size) {
  for (const char c : std::string_view(data, size)) {
    if (c != '\n') {
      if (partial_.size() < kLongestLine) partial_ += c;
      continue;
    }
    while (!partial_.empty() && (partial_.back() == '\r' || partial_.back() == ' '))
      partial_.pop_back();
    if (!partial_.empty()) {
      if (firstPrinted_.empty()) firstPrinted_ = partial_;
      if (lines_.size() < kMostLines) lines_.push_back(partial_);
    }
    partial_.clear();
  }
}

std::string LibraryMessages::Reason() const {
  if (!firstWarning_.empty()) return firstWarning_;
  if (!firstPrinted_.empty()) return firstPrinted_;
  return partial_;
}

std::string LibraryMessages::Explain(const std::string& why) const {
  const std::string reason = Reason();
  return reason.empty() ? why : why + " (" + reason + ")";
}
