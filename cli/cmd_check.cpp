// brennixico-cli check: what other readers of icon files will trip over, and repaired copies.
#include <filesystem>
#include <iostream>
#include <utility>

#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "icon/ani.h"
#include "icon/icon_check.h"
#include "icon/icon_formats.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

const KnownOption kCheckOptions[] = {{"fix", 0, false}, {"output", 'o', true}};

// "FILE: image 2: TEXT", "FILE: TEXT" for the file as a whole, "FILE: note: TEXT" for a note.
std::string Line(const std::string& file, const IconFinding& f) {
  // Each entry gives the long name, the short letter (0 for none) and whether a value follows, so
  // --fix stands alone and -o/--output takes the path after it.
  return file + ": " + (f.note ? "note: " : "") +
         (f.image > 0 ? "image " + std::to_string(f.image) + ": " : "") + f.text;
}

// The findings worth showing: the faults; the notes with -v or when there is no fault; "sound"
// when there is no fault (not with -q).
std::vector<std::string> Lines(const std::string& file, const std::vector<IconFinding>& findings) {
  const bool faults = HasFaults(findings);
  const Verbosity verbosity = CurrentVerbosity();
  std::vector<std::string> lines;
  for (const IconFinding& f : findings) {
    const bool shown = f.note ? verbosity == Verbosity::kVerbose ||
                                    (!faults && verbosity != Verbosity::kQuiet)
                              : true;
    if (shown) lines.push_back(Line(file, f));
  }
  if (!faults && verbosity != Verbosity::kQuiet) lines.push_back(file + ": sound");
  return lines;
}

// "kept images 1 and 3; dropped image 2 (its data lies outside the file)".
std::string Outcome(const std::vector<RepairedImage>& report) {
  // Kept images are gathered first so they can be joined with "and" before the last. Dropped ones
  // are appended as they come. Kept {1, 3, 4} with image 2 dropped gives "kept images 1, 3 and 4;
  // dropped image 2 (why)".
  std::vector<int> kept;
  std::string dropped;
  for (const RepairedImage& r : report) {
    if (r.kept) {
      kept.push_back(r.image);
    } else {
      dropped += (dropped.empty() ? "dropped image " : ", image ") + std::to_string(r.image) +
                 " (" + r.why + ")";
    }
  }
  std::string text;
  for (std::size_t i = 0; i < kept.size(); ++i)
    text += (i == 0 ? (kept.size() == 1 ? "kept image " : "kept images ")
                    : i + 1 == kept.size() ? " and " : ", ") +
            std::to_string(kept[i]);
  // An empty report leaves nothing kept or dropped, so this text stands alone.
  if (report.empty()) text = "kept the picture as its one image";
  return dropped.empty() ? text : text + "; " + dropped;
}

// Where the repaired copy of `file` goes: OUT itself, or OUT/NAME for a folder.
std::string RepairedPath(const std::string& file, const std::string& output, bool intoFolder) {
  // Standard input has no file name, so its copy in a folder gets a fixed one.
  if (!intoFolder) return output;
  const std::string name = IsStandardInput(file) ? "standard-input.ico"
                                                 : fs::path(file).filename().string();
  return (fs::path(output) / name).string();
}

// Every usage error is thrown before any file is read. Each file is then read, checked and
// printed, and with --fix repaired and written. The result is 1 if any file could not be read or
// repaired, or, without --fix, had a fault.
int RunCheck(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kCheckOptions);
  const bool fix = parsed.Has("fix");
  std::string output;
  // A later -o replaces an earlier one, since the loop keeps the last value.
  for (const GivenOption& o : parsed.options)
    if (o.name == "output") output = o.value;
  if (parsed.operands.empty()) throw UsageError("no FILE given");
  if (!fix && !output.empty())
    throw UsageError("-o names the repaired copy, which only --fix writes");
  bool failed = false;
  const std::vector<std::string> files = ExpandIconInputs(parsed.operands, failed);
  // A folder operand counts as several even when it holds one file, so --fix with a folder input
  // always needs a folder output.
  const bool several = files.size() > 1 ||
                       std::any_of(parsed.operands.begin(), parsed.operands.end(),
                                   [](const std::string& o) { return NamesFolder(o); });
  bool intoFolder = false;
  if (fix) {
    if (output.empty()) throw UsageError("--fix needs -o OUT.ico for the repaired copy");
    // "-" is never taken as a folder, even though --fix still needs it as OUT.
    intoFolder = !IsStandardOutput(output) && NamesFolder(output);
    if (several && !intoFolder)
      throw UsageError("--fix repairs several files into a folder: give -o DIR/");
    // The extension is checked only for a single named copy; copies in a folder take each input's
    // own name.
    if (!intoFolder && !IsStandardOutput(output) && LowerExtension(output) != ".ico" &&
        LowerExtension(output) != ".cur")
      throw UsageError("the repaired copy is an icon or a cursor, and '" + output +
                       "' ends in neither .ico nor .cur");
    // This is refused before any file is read, so nothing is checked when the copy could not be
    // written anyway.
    if (IsStandardOutput(output)) RefuseTerminal("icon data");
    if (intoFolder) MakeFolder(output);
  }
  // With the copy on standard output, the findings go to standard error.
  const bool findingsToError = IsStandardOutput(output);

  for (const std::string& file : files) {
    try {
      const FileContents contents = ReadInput(file);
      const std::vector<std::uint8_t>& bytes = contents.bytes;
      if (bytes.empty()) Fail(ShownName(file), "not an icon file", "it is empty");
      // The checker is chosen by what the bytes are; a name that says otherwise is noted.
      const IconFormat format = IconFormatOf(bytes);
      // The checker follows the bytes alone; anything other than an animated or macOS icon,
      // unknown bytes included, goes to the icon and cursor checker.
      std::vector<IconFinding> findings = format == IconFormat::Ani    ? CheckAniFile(bytes)
                                          : format == IconFormat::Icns ? IcnsFindings(bytes)
                                                                       : CheckIconFile(bytes);
      const IconFormat named = IconFormatOfName(file);
      // The name is compared only when both it and the bytes give a known format. The remark goes
      // first, about the file as a whole and marked as a note, so it never counts as a fault.
      if (format != IconFormat::Unknown && named != IconFormat::Unknown && named != format) {
        findings.insert(findings.begin(),
                        {0,
                         "its name says " + std::string(IconFormatExtension(named)) +
                             ", but it holds " + FormatWithArticle(format) + "; it was read as that",
                         true});
      }
      for (const std::string& line : Lines(ShownName(file), findings)) {
        if (findingsToError) {
          PrintMessage(line);
        } else {
          std::cout << line << "\n";
        }
      }
      // Flushing here keeps these lines ahead of any message a later failure prints on standard
      // error.
      std::cout.flush();
      // Without --fix a fault sets the exit status. With --fix the status depends only on whether
      // the copies are written.
      if (!fix) {
        failed = failed || HasFaults(findings);
        continue;
      }
      // A failure raised here is caught below, which reports it and moves on to the next file.
      if (format == IconFormat::Ani || format == IconFormat::Icns)
        Fail(ShownName(file), "cannot be repaired",
             "--fix repairs icons and cursors, not " +
                 std::string(format == IconFormat::Ani ? "animated cursors" : "macOS icons"));
      std::vector<std::uint8_t> repaired;
      std::vector<RepairedImage> report;
      // A repair that cannot proceed is worded like any other failure for this file.
      try {
        repaired = RepairIconFile(contents.bytes, &report);
      } catch (const IconRepairError& e) {
        Fail(ShownName(file), "cannot be repaired", e.what());
      }
      const std::string path = RepairedPath(file, output, intoFolder);
      WriteOutput(path, repaired);
      const std::string said = (IsStandardOutput(path) ? "standard output" : path) +
                               ": written, " + Outcome(report);
      // With the copy on standard output, the confirmation goes to standard error so the icon
      // bytes stay clean; otherwise it is printed unless -q.
      if (findingsToError) {
        PrintNote(said);
      } else if (CurrentVerbosity() != Verbosity::kQuiet) {
        std::cout << said << "\n" << std::flush;
      }
    } catch (const CliFailure& e) {
      PrintMessage(e.what());
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

// The registration object is built during static initialisation, which makes "check" available to
// the command table without any other code naming RunCheck.
const CommandRegistration reg{CliCommand{
    "check",
    "find what other readers of icon files trip over, and repair it",
    "brennixico-cli check FILE|FOLDER|-... [--fix -o OUT.ico|OUT.cur|DIR/]\n"
    "\n"
    "  --fix              write a repaired copy of each FILE: to OUT.ico for one file, into the "
    "folder DIR (made when missing) under each file's name for several\n"
    "  -o, --output OUT   where --fix writes; - writes the one copy to standard output (not to a "
    "terminal), the findings then going to standard error\n"
    "\n"
    "Prints one line for each fault, with the image it is about (numbered from 1 in directory "
    "order), or 'FILE: sound' for a file without any. Faults are what readers fail on or draw "
    "wrongly: a PNG picture named as an icon, PNG images that are not 8-bit RGBA, images over "
    "256 pixels, 256 stored as 255, directory sizes, bit counts or colour counts that disagree "
    "with the image, a 32-bit image's all-zero AND mask where its alpha is transparent, reserved "
    "fields that are not 0, image data that overlaps or lies outside the file, images of the "
    "same size and depth, bytes after the last image. Notes are harmless oddities, such as "
    "zeros padding the file after its last image: shown as 'FILE: note: ...' with -v, or when "
    "the file has no fault. A FOLDER stands for the .ico files in it; - reads standard input.\n"
    "The exit status is 1 when a file has a fault or cannot be read, 0 otherwise (notes "
    "included). The repaired copy takes each directory entry from its image, leaves out images "
    "that cannot be kept (unreadable, duplicate, over 256 pixels), rewrites PNG images as 8-bit "
    "RGBA and masks from alpha, and drops what follows the last image; --fix says which images "
    "it kept and which it dropped, and why. With --fix the exit status is 0 once every copy is "
    "written.\n"
    "FILE is an icon, a cursor or an animated cursor, told by its content; a name whose "
    "extension says another of these is noted ('note: its name says .ico, but it holds a cursor "
    "(CUR)'), which is no fault. A cursor's hotspot outside its image is a fault, which the "
    "repaired copy moves inside; an animated cursor's chunks, counts, order and frames are "
    "checked, and each frame as a cursor is.",
    &RunCheck,
    15,
    "brennixico-cli check app.ico --fix -o app-fixed.ico",
    kCheckOptions,
}};

}  // namespace
