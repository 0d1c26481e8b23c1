#pragma once

// What a batch of many pictures needs beyond converting them: lists of pictures read from a file
// or standard input, a share of them for this process when a collection is split across
// processes or machines, telling an output that is already complete from one to make again, and
// one line of JSON a picture for whatever collects the results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

// The paths a list holds: one a line (a carriage return before the newline is dropped), or
// separated by NUL bytes; empty entries are skipped. "-" reads standard input. A UsageError
// naming the list when it cannot be read.
std::vector<std::string> ReadPictureList(const std::string& list, bool nulSeparated);

// "K/N": this process takes share K of N (K from 0 to N-1).
struct Shard {
  std::uint32_t index = 0;
  std::uint32_t count = 1;
};
// A UsageError naming the allowed form for anything else ("0/0", "5/4", "x/y").
Shard ParseShard(std::string_view text, std::string_view spelled);

// Whether `picture` falls in `shard`. The split depends on the picture's file name alone (its
// name without extension, as the output names are made from it), never on the order of the
// list or on timing, so N processes anywhere given the same pictures take each exactly once,
// and pictures whose outputs could collide are always in the same share.
bool InShard(const std::string& picture, const Shard& shard);

// Why `path` cannot be a picture to read, before anything opens it: "the file does not exist",
// "it is a folder, not a file", "it is a pipe, not a file", "it is a device, not a file"; "" for
// a regular file (or one behind a link).
std::string NotARegularFile(const std::string& path);

// Whether `path` holds a complete output already: an icon file whose directory and images are
// whole, or a BMP whose header's size is the file's. An output cut short by a crash or power loss
// is not complete.
bool IsCompleteOutput(const std::string& path);

// Removes the staging files that writers killed part-way (kill -9, power loss) left in `folder`
// (".NAME.PID-N.tmp", of processes that no longer run).
void RemoveAbandonedStagingFiles(const std::string& folder);

// Whether files can be made in `folder` (by making one, then removing it); the system's reason
// when they cannot, or "".
std::string FolderNotWritableReason(const std::string& folder);

// One picture's result as a line of JSON, without the newline:
// {"input":"…","output":"…","status":"converted","error":null,"milliseconds":12}
struct PictureResult {
  std::string input;
  std::string output;
  std::string status;  // "converted", "skipped" or "failed"
  std::string error;   // the failure line, for "failed"
  std::int64_t milliseconds = 0;
};
std::string JsonLine(const PictureResult& result);
