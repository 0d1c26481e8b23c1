// brennixico-cli extract: the icon groups of an executable or library, listed or written as icon
// files, read with the icon library's own reader.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/module.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { kNone, kList, kGroup, kAll };

struct Options {
  std::string file;
  Mode mode = Mode::kNone;
  std::string group;
  std::string output;
};

void SetMode(Options& options, Mode mode) {
  if (options.mode != Mode::kNone && options.mode != mode) {
    throw UsageError("choose one of --list, --group and --all");
  }
  options.mode = mode;
}

const KnownOption kExtractOptions[] = {
    {"list", 0, false}, {"all", 0, false}, {"group", 0, true}, {"output", 'o', true}};

Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kExtractOptions);
  Options options;
  for (const auto& o : parsed.options) {
    if (o.name == "list") {
      SetMode(options, Mode::kList);
    } else if (o.name == "all") {
      SetMode(options, Mode::kAll);
    } else if (o.name == "group") {
      SetMode(options, Mode::kGroup);
      options.group = o.value;
      if (options.group.empty()) throw UsageError("--group needs a number or a name");
    } else {
      options.output = o.value;
    }
  }
  if (parsed.operands.size() > 1) {
    throw UsageError("extract takes one FILE, not '" + parsed.operands[1] + "' too");
  }
  if (parsed.operands.empty()) throw UsageError("no FILE given");
  options.file = parsed.operands.front();
  switch (options.mode) {
    case Mode::kNone:
      throw UsageError("say what to extract: --list, --group ID|NAME or --all");
    case Mode::kList:
      if (!options.output.empty()) throw UsageError("--list prints; it takes no -o");
      break;
    case Mode::kGroup:
      if (options.output.empty()) throw UsageError("--group needs -o OUT.ico");
      break;
    case Mode::kAll:
      if (options.output.empty()) throw UsageError("--all needs -o FOLDER");
      if (IsStandardOutput(options.output)) throw UsageError("--all needs a folder, not -o -");
      break;
  }
  if (options.mode == Mode::kGroup) {
    const std::string extension = LowerExtension(options.output);
    if (!extension.empty() && extension != ".ico") {
      throw UsageError("extract writes icon files: -o must end in .ico, not '" + extension + "'");
    }
    if (IsStandardOutput(options.output)) RefuseTerminal("icon data");
  }
  return options;
}

// A group as LoadIconFromEXE takes it: a number (or "#" and a number) by id, anything else by name.
struct GroupRequest {
  std::int32_t id = 0;
  std::string name;
};

GroupRequest Request(const std::string& group) {
  const std::string digits = group.size() > 1 && group[0] == '#' ? group.substr(1) : group;
  const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  if (!number) return {0, group};
  // Beyond a 32-bit id (or 0) the number still names a numbered group, which then is not found.
  if (digits.size() <= 10) {
    const long long value = std::stoll(digits);
    if (value >= 1 && value <= std::numeric_limits<std::int32_t>::max()) {
      return {static_cast<std::int32_t>(value), {}};
    }
  }
  std::string name(1, '#');  // appended: GCC 12 misreads `"#" + digits` at -O2 (-Wrestrict)
  name += digits;
  return {0, name};
}

GroupRequest Request(const ResourceKey& key) {
  if (key.isNumber && key.number >= 1 && key.number <= 0x7FFFFFFFu) {
    return {static_cast<std::int32_t>(key.number), {}};
  }
  return {0, key.AsName()};
}

// Names with control characters would break a line of the list or a file name.
std::string Printable(std::string text, char replacement) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = replacement;
  }
  return text;
}

void Complain(const std::string& about, const std::string& message) {
  PrintMessage(FailureText(about, message));
}

// One group read: whole, empty (a count below 1), or failed with the library's error.
struct Loaded {
  enum { kRead, kEmpty, kFailed } outcome = kFailed;
  std::string error;
  bool ok() const { return outcome == kRead; }
};

Loaded LoadGroup(cFileIcon& icon, const Module& module, const GroupRequest& request) {
  std::string why;
  try {
    if (icon.LoadIconFromEXE(module, request.id, request.name, &why)) return {Loaded::kRead, {}};
    return {Loaded::kEmpty, {}};
  } catch (const ClassError& e) {
    // "the file has no icon group #99" says it all.
    if (e.Number() == cFileIcon::kErrorBase + 1055 && !why.empty())
      return {Loaded::kFailed, why + VerboseDetail(e)};
    return {Loaded::kFailed, FailureText({}, e, why)};
  }
}

// "16x16 4-bit": a stored size of 0 means 256; a group entry without a bit count takes the
// image's own.
std::string DescribeImage(const cFileIcon& icon, std::int32_t n) {
  const IconDirEntry& e = icon.DirEntry(n);
  const std::int64_t width = ico::ImageSide(e.bWidth);
  const std::int64_t height = ico::ImageSide(e.bHeight);
  std::string bits = std::to_string(e.wBitCount);
  if (e.wBitCount == 0) {
    try {
      bits = std::to_string(std::lround(std::log2(icon.ImageColourCount(n))));
    } catch (const ClassError&) {
      bits = "32";  // too many colours to count: a 32-bit image
    }
  }
  return std::to_string(width) + "x" + std::to_string(height) + " " + bits + "-bit";
}

// The end of a run over every group: what failed, if anything, and the exit status.
int Finish(const std::string& file, std::size_t failed, std::size_t groups, const char* outcome) {
  if (failed == 0) return 0;
  Complain(file,
           std::to_string(failed) + " of " + std::to_string(groups) + " icon groups " + outcome);
  return 1;
}

Module OpenOrComplain(const std::string& file) {
  Module module;
  if (!module.Open(file)) {
    cFileIcon icon;
    // The library's own error for a file that is no module, with the reason.
    const Loaded loaded = LoadGroup(icon, module, {1, {}});
    Complain(file, loaded.error);
  }
  return module;
}

int List(const Options& options) {
  const Module module = OpenOrComplain(options.file);
  if (!module.IsOpen()) return 1;
  const auto groups = module.Names(ResourceKey::Number(ResourceType::kGroupIcon));
  // An empty list would read as success to a script; it is the same failure as --all's.
  if (groups.empty()) Fail(options.file, "the program has no icons");
  std::size_t failed = 0;
  for (const auto& key : groups) {
    cFileIcon icon;
    const Loaded loaded = LoadGroup(icon, module, Request(key));
    std::cout << Printable(key.ToString(), '?') << "\t";
    if (loaded.outcome == Loaded::kFailed) {
      ++failed;
      std::cout << loaded.error << "\n";
      continue;
    }
    const std::int32_t count = icon.ImageCount();
    std::cout << count << (count == 1 ? " image" : " images");
    for (std::int32_t n = 1; n <= count; ++n) {
      std::cout << (n == 1 ? ": " : ", ") << DescribeImage(icon, n);
    }
    std::cout << "\n";
  }
  return Finish(options.file, failed, groups.size(), "could not be read");
}

int ExtractOne(const Options& options) {
  const Module module = OpenOrComplain(options.file);
  if (!module.IsOpen()) return 1;
  cFileIcon icon;
  const Loaded loaded = LoadGroup(icon, module, Request(options.group));
  if (!loaded.ok()) {
    Complain(options.file, loaded.outcome == Loaded::kEmpty
                               ? "icon group " + options.group + " has no images"
                               : loaded.error);
    return 1;
  }
  if (IsStandardOutput(options.output)) {
    WriteOutput(options.output, icon.IconFileBytes());
    return 0;
  }
  try {
    icon.SaveIcon(options.output);
  } catch (const ClassError& e) {
    FailWriting(options.output, e);
  }
  return 0;
}

int ExtractAll(const Options& options) {
  const Module module = OpenOrComplain(options.file);
  if (!module.IsOpen()) return 1;
  std::error_code ec;
  if (!fs::is_directory(options.output, ec) && fs::exists(options.output, ec)) {
    throw UsageError("--all writes into a folder, and '" + options.output + "' is a file");
  }
  const auto groups = module.Names(ResourceKey::Number(ResourceType::kGroupIcon));
  // Nothing to write: said, and no empty folder left behind.
  if (groups.empty()) Fail(options.file, "the program has no icons");
  MakeFolder(options.output);
  const std::string base = fs::path(options.file).filename().string();
  std::size_t failed = 0;
  ReplaceBatch batch;
  std::vector<std::string> paths;           // of each file added to the batch
  std::map<std::string, std::string> used;  // output name -> the group that took it
  for (const auto& key : groups) {
    const std::string group = key.ToString();
    // A name cannot lead out of the folder.
    std::string safe = Printable(group, '_');
    std::replace(safe.begin(), safe.end(), '/', '_');
    const std::string path = (fs::path(options.output) / (base + "_" + safe + ".ico")).string();
    const auto [earlier, fresh] = used.emplace(path, group);
    if (!fresh) {
      ++failed;
      Complain(options.file, "icon group " + Printable(group, '?') + ": its file name " + path +
                                 " is already taken by group " + Printable(earlier->second, '?'));
      continue;
    }
    cFileIcon icon;
    const Loaded loaded = LoadGroup(icon, module, Request(key));
    if (!loaded.ok()) {
      ++failed;
      Complain(options.file, loaded.outcome == Loaded::kEmpty
                                 ? "icon group " + Printable(group, '?') + " has no images"
                                 : loaded.error);
      continue;
    }
    batch.Add(path, icon.IconFileBytes());
    paths.push_back(path);
  }
  // Every file is flushed to disk once, together, before it takes its name.
  std::size_t done = 0;
  const auto results = batch.Commit();
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (results[k]) {
      ++done;
    } else {
      ++failed;
      PrintMessage(FailureText(paths[k], "cannot write the file", std::strerror(results[k].error)));
    }
  }
  std::cout << done << (done == 1 ? " icon group" : " icon groups") << " written to "
            << options.output << "\n";
  return Finish(options.file, failed, groups.size(), "were not written");
}

int RunExtract(std::span<const std::string> args) {
  const Options options = ParseOptions(args);
  switch (options.mode) {
    case Mode::kList:
      return List(options);
    case Mode::kGroup:
      return ExtractOne(options);
    case Mode::kAll:
    case Mode::kNone:
      break;
  }
  return ExtractAll(options);
}

const CommandRegistration reg{CliCommand{
    "extract",
    "list or extract the icon groups of a Windows program (.exe, .dll)",
    "brennixico-cli extract FILE --list|--group ID|NAME -o OUT.ico|--all -o FOLDER\n"
    "\n"
    "  --list          one line per icon group, in the order the file stores them: its number\n"
    "                  or name, a tab, and its images (\"101<TAB>2 images: 16x16 4-bit, ...\")\n"
    "  --group ID|NAME write that group as an icon file; a number (also written #101) selects\n"
    "                  by number, anything else by name, without regard to case\n"
    "  --all           write every group as FOLDER/<FILE's name>_<group>.ico; the folder is\n"
    "                  made if missing\n"
    "  -o, --output    the icon file (--group; - writes it to standard output) or the\n"
    "                  folder (--all)\n"
    "\n"
    "The file is read as data; none of its code runs. A group that cannot be read is reported\n"
    "and nothing is written for it; with --all the other groups are still written and the exit\n"
    "status is then 1.",
    RunExtract,
    15,
    "brennixico-cli extract app.exe --group 1 -o app.ico",
    kExtractOptions,
}};

}  // namespace
