#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

namespace {

// Follows a chain of symbolic links to the file at its end.
std::filesystem::path ResolveLinks(std::filesystem::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// errno of the last call, or `otherwise` when the call failed without setting one.
int LastError(int otherwise = EIO) { return errno != 0 ? errno : otherwise; }

// Whether the file holds exactly `bytes`; false when it cannot be read whole.
bool HoldsExactly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::uint8_t buffer[1 << 16];
  std::size_t done = 0;
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return done == bytes.size();
    const auto got = static_cast<std::size_t>(n);
    if (got > bytes.size() - done || !std::equal(buffer, buffer + got, bytes.begin() + done)) {
      return false;
    }
    done += got;
  }
}

// A new file written beside its target and closed, not yet in the target's place.
struct Staged {
  ReplaceResult result;
  std::string temp;
  std::filesystem::path target;
  bool replaces = false;  // the target existed
};

enum class Unchanged { kRewrite, kKeep };

// Writes `bytes` to a new file beside the target. On failure nothing is left beside the target.
// With kKeep, a target that already holds exactly these bytes is left as it is and nothing is
// written (no new file).
Staged Stage(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces,
             Unchanged unchanged = Unchanged::kRewrite) {
  const auto fail = [](ReplaceStep step, int error) { return Staged{{step, error}, {}, {}, false}; };
  if (path.empty()) return fail(ReplaceStep::kTarget, ENOENT);
  const std::filesystem::path target = ResolveLinks(path);

  mode_t mode = 0666;  // a new file: as the process's umask allows
  bool existed = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(ReplaceStep::kTarget, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(ReplaceStep::kTarget, EINVAL);
    // A file we may not write, or one marked read-only even for a user who could, stays.
    errno = 0;
    if (::access(target.c_str(), W_OK) != 0) return fail(ReplaceStep::kTarget, LastError(EACCES));
    if ((st.st_mode & 0222) == 0) return fail(ReplaceStep::kTarget, EACCES);
    mode = st.st_mode & 07777;
    existed = true;
    if (unchanged == Unchanged::kKeep && pieces.size() == 1 &&
        static_cast<std::uintmax_t>(st.st_size) == pieces[0].size() &&
        HoldsExactly(target, pieces[0])) {
      return {{}, {}, target, true};
    }
  }

  // A name of our own beside the target: hidden, unique to this process and this call.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // Appended piece by piece: GCC 12 misreads `"." + std::string` at -O2 (-Wrestrict).
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    name += ".tmp";
    temp = (folder / name).string();
    errno = 0;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fail(ReplaceStep::kCreate, LastError());
  }
  if (fd < 0) return fail(ReplaceStep::kCreate, EEXIST);

  FileDescriptor file(fd);
  const auto failWrite = [&](int error) {
    file.Close();
    ::unlink(temp.c_str());
    return fail(ReplaceStep::kWrite, error);
  };
  for (const auto bytes : pieces) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      errno = 0;
      const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failWrite(n < 0 ? LastError() : EIO);
      done += static_cast<std::size_t>(n);
    }
  }
  // The mode given to open() passed through the umask; an existing file's is kept exactly.
  if (existed && ::fchmod(file.get(), mode) != 0) return failWrite(LastError());
  errno = 0;
  if (!file.Close()) {
    const int error = LastError();
    ::unlink(temp.c_str());
    return fail(ReplaceStep::kWrite, error);
  }
  return {{}, temp, target, existed};
}

// Puts a staged file in its target's place. A new file that takes a free name needs no flush:
// if it were cut short, nothing would be lost. One that replaces a file is on disk before it
// takes that file's place.
ReplaceResult PutInPlace(const Staged& staged) {
  if (!staged.replaces) {
    // Unless the name was taken meanwhile: then it is a replacement like the others.
    errno = 0;
    if (::renameat2(AT_FDCWD, staged.temp.c_str(), AT_FDCWD, staged.target.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return {};
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
      const int error = LastError();
      ::unlink(staged.temp.c_str());
      return {ReplaceStep::kRename, error};
    }
  }
  errno = 0;
  const int fd = ::open(staged.temp.c_str(), O_RDONLY | O_CLOEXEC);
  // Some file systems cannot flush a file on request (EINVAL); their writes stand as written.
  if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) {
    const int error = LastError();
    if (fd >= 0) ::close(fd);
    ::unlink(staged.temp.c_str());
    return {ReplaceStep::kWrite, error};
  }
  ::close(fd);
  errno = 0;
  if (::rename(staged.temp.c_str(), staged.target.c_str()) != 0) {
    const int error = LastError();
    ::unlink(staged.temp.c_str());
    return {ReplaceStep::kRename, error};
  }
  return {};
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes) {
  return ReplaceFileContents(path, std::span(&bytes, 1));
}

ReplaceResult ReplaceFileContents(const std::string& path,
                                  std::span<const std::span<const std::uint8_t>> pieces) {
  const Staged staged = Stage(path, pieces);
  return staged.result ? PutInPlace(staged) : staged.result;
}

ReplaceBatch::~ReplaceBatch() {
  for (const auto& temp : pending_) {
    if (!temp.empty()) ::unlink(temp.c_str());
  }
}

ReplaceResult ReplaceBatch::Add(const std::string& path, std::span<const std::uint8_t> bytes) {
  const Staged staged = Stage(path, std::span(&bytes, 1), Unchanged::kKeep);
  results_.push_back(staged.result);
  pending_.push_back(staged.temp);
  targets_.push_back(staged.target.string());
  replaces_.push_back(staged.replaces);
  return staged.result;
}

std::vector<ReplaceResult> ReplaceBatch::Commit() {
  // The writing of every file that replaces one is started all together first, so that each
  // flush in PutInPlace mostly waits for what is under way.
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    if (pending_[k].empty() || !replaces_[k]) continue;
    const int fd = ::open(pending_[k].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ::close(fd);
    }
  }
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    if (pending_[k].empty()) continue;
    results_[k] = PutInPlace(Staged{{}, std::exchange(pending_[k], {}), targets_[k], replaces_[k]});
  }
  return std::exchange(results_, {});
}

FileContents ReadFileContents(const std::string& path, std::int64_t limit, bool regularOnly) {
  FileContents contents;
  const auto fail = [&](ReadStep step, int error) {
    contents.failed = step;
    contents.error = error;
    return std::move(contents);
  };
  errno = 0;
  // Opened without waiting, so that a named pipe with no writer is refused, not waited on.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return fail(ReadStep::kOpen, LastError(ENOENT));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(ReadStep::kOpen, LastError());
  if (S_ISDIR(st.st_mode)) return fail(ReadStep::kOpen, EISDIR);
  if (regularOnly && !S_ISREG(st.st_mode)) return fail(ReadStep::kOpen, EINVAL);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(ReadStep::kOpen, LastError());
  if (S_ISREG(st.st_mode)) {
    contents.size = st.st_size;
    contents.bytes.reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(st.st_size, 0, limit)));
  }
  std::uint8_t buffer[65536];
  while (static_cast<std::int64_t>(contents.bytes.size()) < limit) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof buffer),
                               limit - static_cast<std::int64_t>(contents.bytes.size())));
    errno = 0;
    const ssize_t got = ::read(file.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(ReadStep::kRead, LastError());
    if (got == 0) break;
    contents.bytes.insert(contents.bytes.end(), buffer, buffer + got);
  }
  return contents;
}
