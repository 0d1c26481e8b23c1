#pragma once

// Reading a file whole, and replacing one safely: the new contents go to a file of their own
// beside the target, which takes the target's place only once every byte is on disk.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  // Closes now, so that a failure of the close itself (a delayed write error) is seen.
  bool Close();

 private:
  int fd_;
};

// The step at which reading a file failed.
enum class ReadStep {
  kNone,  // it did not fail
  kOpen,  // the file could not be opened: missing, not allowed, a folder (EISDIR), or not a
          // regular file where one was asked for (EINVAL)
  kRead,  // a read failed part way; `bytes` holds what came before
};

struct FileContents {
  std::vector<std::uint8_t> bytes;
  std::int64_t size = 0;  // the whole file's size as the system gives it (0 for a pipe)
  ReadStep failed = ReadStep::kNone;
  int error = 0;  // the system's error number (errno) of the failed step

  explicit operator bool() const { return failed == ReadStep::kNone; }
};

// Reads the file `path` from its start: all of it, or at most `limit` bytes. Anything but a
// regular file is refused before a byte is read unless `regularOnly` is false; a folder always is.
FileContents ReadFileContents(const std::string& path,
                              std::int64_t limit = std::numeric_limits<std::int64_t>::max(),
                              bool regularOnly = true);

// The step at which replacing a file failed.
enum class ReplaceStep {
  kNone,    // it did not fail
  kTarget,  // the target may not be replaced: no name (ENOENT), a folder (EISDIR), not a regular
            // file (EINVAL), or a file that is read-only or that this process may not write
            // (EACCES, EROFS...)
  kCreate,  // the new file beside it could not be made
  kWrite,   // the new contents could not all be written and flushed to disk
  kRename,  // the new file could not take the target's place
};

struct ReplaceResult {
  ReplaceStep failed = ReplaceStep::kNone;
  int error = 0;  // the system's error number (errno) of the failed step

  explicit operator bool() const { return failed == ReplaceStep::kNone; }
};

// Writes `bytes` as the whole contents of the file `path`: to a new file beside it, then
// renamed into place; one that replaces a file is flushed to disk first (a new name needs no
// flush: nothing is lost if it is cut short). A failure at any step leaves an existing file as
// it was and no new file behind. A symbolic link is followed, so the file it leads to is
// replaced and the link kept; an existing file keeps its permission bits.
ReplaceResult ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes);
// The same for contents given in pieces, written one after another (a large file rebuilt from
// parts of another, without joining them in memory first).
ReplaceResult ReplaceFileContents(const std::string& path,
                                  std::span<const std::span<const std::uint8_t>> pieces);

// Writing many files where a flush to disk for each would cost far more than the writing (a
// folder of small files). Add writes each new file beside its target at once; Commit puts them
// in place: a file that replaces one is flushed to disk first, as ReplaceFileContents does, while
// one that takes a free name is renamed without a flush, since nothing is lost if it is cut short.
// A target that already holds exactly the bytes is left as it is (writing a folder again costs
// reading it). A file whose Add failed is left alone; files added but never committed are removed.
class ReplaceBatch {
 public:
  ReplaceBatch() = default;
  ReplaceBatch(const ReplaceBatch&) = delete;
  ReplaceBatch& operator=(const ReplaceBatch&) = delete;
  ~ReplaceBatch();

  ReplaceResult Add(const std::string& path, std::span<const std::uint8_t> bytes);
  // The outcome of each Add, in order.
  std::vector<ReplaceResult> Commit();

 private:
  std::vector<ReplaceResult> results_;
  std::vector<std::string> pending_;  // the new file of each Add, "" when it failed or is done
  std::vector<std::string> targets_;
  std::vector<bool> replaces_;  // whether each target existed when its file was added
};
