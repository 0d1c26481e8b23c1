#pragma once

// A file name of this fuzzing process's own for targets that save what they read.

#include <unistd.h>

#include <cstdlib>
#include <string>

// `stem`_<process id>.ico in a memory-backed folder when there is one, since every input may
// save a file; TMPDIR when it is set.
inline std::string ScratchIconPath(const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  if (tmp != nullptr && *tmp != '\0') folder = tmp;
  return folder + "/" + stem + "_" + std::to_string(::getpid()) + ".ico";
}
