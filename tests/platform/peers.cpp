/*
 * Runs shell commands and Python scripts through popen, decodes picture files with Pillow into
 * RGBA bytes, and hands out temporary folders for one test run. PillowRead builds on RunPython,
 * which builds on RunCommand. The Python script prints a "width height" line and then the raw
 * pixels, and PillowRead splits the output at the first newline. ScratchFolder records every
 * folder it makes in a function-local static, whose destructor deletes them all when the program
 * ends.
 */
#include "tests/platform/peers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

// Reads the pipe to its end before pclose, so the text is complete. The status is -1 when the
// command did not exit normally, for example when a signal killed it. Throws only when popen
// itself fails.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The script is put inside double quotes and the argument inside single quotes, so neither may
// contain its own quote character. withErrors appends 2>&1, which mixes error text into the
// returned output.
std::string RunPython(const std::string& script, const std::string& argument, int* status,
                      bool withErrors) {
  // Debian's Pillow belongs to the system interpreter.
  return RunCommand(
      "/usr/bin/python3 -c \"" + script + "\" '" + argument + "'" + (withErrors ? " 2>&1" : ""),
      status);
}

PeerImage PillowRead(const std::string& path) {
  const std::string script =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.seek(0); "
      "im = im.convert('RGBA'); sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())";
  int status = 0;
  const std::string out = RunPython(script, path, &status, false);
  PeerImage image;
  // Only the first newline ends the size line, because pixel bytes after it may include 0x0A.
  const auto newline = out.find('\n');
  if (status != 0 || newline == std::string::npos) {
    ADD_FAILURE() << "Pillow could not read " << path;
    return image;
  }
  if (std::sscanf(out.substr(0, newline).c_str(), "%d %d", &image.width, &image.height) != 2) {
    ADD_FAILURE() << "Pillow gave no size for " << path;
    return image;
  }
  // For a 3 by 2 picture, the check below expects 24 bytes here.
  image.rgba.assign(out.begin() + static_cast<std::ptrdiff_t>(newline) + 1, out.end());
  EXPECT_EQ(image.rgba.size(),
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  return image;
}

namespace {

// Every scratch folder of the run, removed when the test program ends.
struct ScratchFolders {
  std::vector<std::filesystem::path> made;
  ~ScratchFolders() {
    std::error_code ec;
    // Passing an error_code means a folder that cannot be removed does not throw while the program
    // is exiting.
    for (const auto& folder : made) std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace

std::string ScratchFolder(const std::string& name) {
  static ScratchFolders folders;
  // The process id keeps concurrent runs apart. remove_all first clears anything left by an
  // earlier run that had the same id.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brx_platform_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  folders.made.push_back(folder);
  return folder.string();
}

std::string Fixture(const std::string& relative) {
  // BRX_FIXTURES has to be defined as a string when this file is compiled.
  return std::string(BRX_FIXTURES) + "/" + relative;
}
