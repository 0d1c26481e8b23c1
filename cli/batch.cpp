/*
 * Helpers for running the command over many pictures. The picture list is read from a file or from
 * standard input and split into paths, and a K/N shard option picks this process's share of them
 * by a hash of each file's stem. Checks report why an input is not a regular file, whether an
 * output already on disk is whole, and whether a folder can be written. Staging files left by
 * processes that have ended are removed, and each picture's result becomes one JSON line. The
 * functions keep no state of their own and work only from their arguments and the file system.
 */
#include "cli/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/command.h"
#include "icon/ani.h"
#include "icon/icon_check.h"
#include "icon/icon_formats.h"
#include "picture/bitmap_checks.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string path = text.substr(start, end - start);
    // Empty pieces are dropped, so "a\n\nb\n" gives two paths and a trailing separator adds
    // nothing. With newline separators a carriage return ending a piece is cut, so a list with
    // CRLF line endings reads the same.
    if (separator == '\n' && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    start = end + 1;
  }
  return paths;
}

// FNV-1a: the same number on every machine and every run.
std::uint64_t StableHash(std::string_view text) {
  // The 64-bit FNV-1a offset basis and prime. A fixed hash keeps every process of a sharded run
  // agreeing on which pictures fall in which share.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace


std::vector<std::string> ReadPictureList(const std::string& list, bool nulSeparated) {
  std::string text;
  // A list named "-" is read from standard input.
  if (list == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::error_code ec;
    // A folder is refused with its own message before any attempt to open it as a list.
    if (fs::is_directory(list, ec))
      throw UsageError("--files-from " + list + ": it is a folder, not a list of pictures");
    std::ifstream in(list, std::ios::binary);
    if (!in) {
      throw UsageError("--files-from " + list + ": cannot read the list (" +
                       std::strerror(errno) + ")");
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return SplitList(text, nulSeparated ? '\0' : '\n');
}

Shard ParseShard(std::string_view text, std::string_view spelled) {
  const auto refuse = [&] {
    return UsageError(std::string(spelled) + " takes K/N, this process's share K of N shares, " +
                      "K from 0 to N-1 (say 0/4), not '" + std::string(text) + "'");
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) throw refuse();
  Shard shard;
  const auto number = [&](std::string_view digits, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  };
  // Both numbers must be whole unsigned decimals with nothing after them. "1/4" gives index 1 of
  // 4, while "4/4", "1/0", "1/", "-1/4" and "1/4x" all throw the usage error that names `spelled`.
  if (!number(text.substr(0, slash), shard.index) || !number(text.substr(slash + 1), shard.count) ||
      shard.count == 0 || shard.index >= shard.count)
    throw refuse();
  return shard;
}

bool InShard(const std::string& picture, const Shard& shard) {
  // Only the file name, without its folder or extension, is hashed, so "a/photo.png" and
  // "b/photo.jpg" land in the same share. With 0/1 every picture is in.
  return StableHash(fs::path(picture).stem().string()) % shard.count == shard.index;
}

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. An empty result means a
  // regular file, and any type not matched below is reported as a device.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "the file does not exist";
    return std::strerror(errno);
  }
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  return "it is a device, not a file";
}

bool IsCompleteOutput(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::vector<std::uint8_t> bytes = ReadWhole(path);
  // A file starting with "BM" is judged as a bitmap, one the format check calls ANI as an
  // animation, and anything else as an icon file of at least six bytes. A fault in any of these
  // makes the output incomplete.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    try {
      CheckBmp(bytes);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  if (IconFormatOf(bytes) == IconFormat::Ani) return !HasFaults(CheckAniFile(bytes));
  return bytes.size() >= 6 && !HasFaults(CheckIconFile(bytes));
}

void RemoveAbandonedStagingFiles(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // ".NAME.PID-N.tmp"
    if (name.size() < 8 || name[0] != '.' || !name.ends_with(".tmp")) continue;
    // For ".pic.ico.4211-3.tmp" the PID is the digits between the last '.' before the last '-' and
    // that '-', here 4211.
    const std::size_t dash = name.rfind('-');
    const std::size_t dot = dash == std::string::npos ? dash : name.rfind('.', dash);
    if (dot == std::string::npos || dot == 0) continue;
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data() + dot + 1, name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) continue;
    // Files of this process or of a living process are kept. So are files whose owner cannot be
    // probed, where kill fails with anything but ESRCH.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    fs::remove(entry.path(), ec);
  }
}

std::string FolderNotWritableReason(const std::string& folder) {
  std::string probe = (fs::path(folder) / ".brennixico-cli-probe-XXXXXX").string();
  // Writability is tested by creating and removing a real file, which covers both permissions and
  // read-only mounts. An empty result means the folder is writable.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

std::string JsonLine(const PictureResult& result) {
  std::string line = "{\"input\":";
  AppendJsonString(line, result.input);
  line += ",\"output\":";
  AppendJsonString(line, result.output);
  line += ",\"status\":";
  AppendJsonString(line, result.status);
  line += ",\"error\":";
  // Keys always appear in the same order. An empty error is written as JSON null rather than as an
  // empty string.
  if (result.error.empty()) {
    line += "null";
  } else {
    AppendJsonString(line, result.error);
  }
  line += ",\"milliseconds\":" + std::to_string(result.milliseconds) + "}";
  return line;
}
