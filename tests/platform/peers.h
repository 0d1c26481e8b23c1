#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/surface.h"

// Pixels of a picture file as an independent reader (Pillow) decodes it.
struct PeerImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top first
  std::uint8_t Channel(int x, int y, int c) const {
    return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                    4 +
                static_cast<std::size_t>(c)];
  }
};

// Decodes `path` with Pillow (the first frame, converted to RGBA); fails the test on error.
PeerImage PillowRead(const std::string& path);
// The output of a shell command, and its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// Runs a Python script with Debian's interpreter (which has Pillow), `argument` as sys.argv[1];
// its standard output, and with `withErrors` its error output too.
std::string RunPython(const std::string& script, const std::string& argument, int* status,
                      bool withErrors = true);
// A fresh empty folder for one test's files.
std::string ScratchFolder(const std::string& name);
std::string Fixture(const std::string& relative);
