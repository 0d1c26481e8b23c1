#include "platform/stderr_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  captured_ = memfd_create("stderr", MFD_CLOEXEC);
  if (captured_ < 0) return;
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(captured_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    close(captured_);
    saved_ = captured_ = -1;
  }
}

StderrCapture::~StderrCapture() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(captured_);
}

std::string StderrCapture::Text() const {
  if (captured_ < 0) return {};
  std::fflush(stderr);
  std::string text(4096, '\0');
  const ssize_t n = pread(captured_, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}
