#pragma once

// Where the commands write: a file named by -o, a folder of files, or standard output ("-").
// The kind of file written follows the name; these helpers keep that rule and the wording of
// its refusals the same in every command.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

inline bool IsStandardOutput(const std::string& output) { return output == "-"; }

// The file name's extension in lower case with its dot (".ico"), or "" when it has none.
std::string LowerExtension(const std::string& path);

// True when `output` names a folder: one that exists, or any name ending in '/'.
bool NamesFolder(const std::string& output);

// Makes the folder and any missing parents; a CliFailure naming it when that fails.
void MakeFolder(const std::string& folder);

// For an output of "-": a UsageError when standard output is a terminal, which `what` (say
// "icon data") would only garble.
void RefuseTerminal(std::string_view what);

// Writes `bytes` as the whole file `path`, safely (a failure leaves an old file as it was), or
// to standard output for "-". A CliFailure naming the file and the system's reason otherwise.
void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes);

// For writers that only write to a named file: runs `write` on a temporary file with the
// extension `extension`, then copies that file to standard output.
void WriteStandardOutputThrough(const std::string& extension,
                                const std::function<void(const std::string& path)>& write);
