/*
 * Writes what a command produces either as the whole of a named file, through ReplaceFileContents,
 * or to standard output with raw write calls made after stdio's buffer is flushed. A writer that
 * can only name a file gets a TemporaryFile under TMPDIR (or /tmp); its bytes are read back and
 * copied out, and the file is unlinked when the object goes, even when the writer throws. Every
 * failure here goes through Fail with the system's reason, except RefuseTerminal, which throws a
 * UsageError.
 */
#include "cli/output.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStandardOutput = "standard output";

void WriteAll(std::span<const std::uint8_t> bytes) {
  // Flushing first keeps text already printed through stdio ahead of these bytes, since write()
  // goes around stdio's buffer.
  std::fflush(stdout);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    // A call interrupted by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes fails with EIO's words, so the loop cannot spin without end; a short
    // write carries on from `done`.
    if (n <= 0) Fail(kStandardOutput, "cannot write", std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

// A file of its own in the temporary folder, removed when it goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& extension) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkstemps replaces the six X's.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brennixico-cli-XXXXXX";
    pattern += extension;
    // The last extension.size() characters stay fixed, so ".ico" gives "brennixico-cli-XXXXXX.ico"
    // with the X's filled and the file newly created.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) Fail(pattern, "cannot make a temporary file", std::strerror(errno));
    ::close(fd);
    path_ = pattern;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Copying is deleted so only one object ever unlinks the path.
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string LowerExtension(const std::string& path) {
  // "a/b.ICO" gives ".ICO" and then ".ico"; "a/b" gives "".
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool NamesFolder(const std::string& output) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as no folder instead of
  // throwing.
  return (!output.empty() && output.back() == '/') || fs::is_directory(output, ec);
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  // A folder that already exists is accepted without a call to create_directories.
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) Fail(folder, "cannot make the folder", ec.message());
}

void RefuseTerminal(std::string_view what) {
  // Only a terminal is refused; a pipe or a file is written as usual.
  if (::isatty(STDOUT_FILENO)) {
    throw UsageError("-o - writes " + std::string(what) +
                     " to standard output, which is a terminal here; redirect it to a file or a "
                     "program (> FILE, | PROGRAM), or name the output file after -o");
  }
}

void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (IsStandardOutput(path)) {
    WriteAll(bytes);
    return;
  }
  // ReplaceResult carries the errno of the step that failed.
  const ReplaceResult written = ReplaceFileContents(path, bytes);
  if (!written) Fail(path, "cannot write the file", std::strerror(written.error));
}

void WriteStandardOutputThrough(const std::string& extension,
                                const std::function<void(const std::string& path)>& write) {
  // `file` lives to the end of the function, so the temporary is removed after the copy, or when
  // `write` or the read throws.
  const TemporaryFile file(extension);
  write(file.Path());
  std::ifstream in(file.Path(), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // A stream neither good nor at its end, as after a failed open, stops before anything reaches
  // standard output.
  if (!in.good() && !in.eof()) Fail(file.Path(), "cannot read back the temporary file");
  WriteAll(bytes);
}
