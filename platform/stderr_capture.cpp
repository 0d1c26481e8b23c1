#include "platform/stderr_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// The standard error is one for the whole process. Captures nest within one thread (each puts
// back what it found), but a capture started by another thread meanwhile captures nothing: two
// threads would each put back the other's file.
std::mutex gOwnerLock;
std::thread::id gOwner;
int gDepth = 0;

bool TakeOwnership() {
  std::lock_guard lock(gOwnerLock);
  if (gDepth > 0 && gOwner != std::this_thread::get_id()) return false;
  gOwner = std::this_thread::get_id();
  ++gDepth;
  return true;
}

void GiveUpOwnership() {
  std::lock_guard lock(gOwnerLock);
  if (--gDepth == 0) gOwner = {};
}

}  // namespace

StderrCapture::StderrCapture() {
  if (!TakeOwnership()) return;
  std::fflush(stderr);
  captured_ = memfd_create("stderr", MFD_CLOEXEC);
  if (captured_ < 0) {
    GiveUpOwnership();
    return;
  }
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(captured_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    close(captured_);
    saved_ = captured_ = -1;
    GiveUpOwnership();
  }
}

StderrCapture::~StderrCapture() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(captured_);
  GiveUpOwnership();
}

std::string StderrCapture::Text() const {
  if (captured_ < 0) return {};
  std::fflush(stderr);
  std::string text(4096, '\0');
  const ssize_t n = pread(captured_, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}
