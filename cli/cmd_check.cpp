// brennixico-cli check: what other readers of an icon file will trip over, and a repaired copy.
#include <iostream>
#include <utility>

#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "icon/ani.h"
#include "icon/icon_check.h"
#include "icon/icon_formats.h"
#include "platform/files.h"

namespace {

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  FileContents file = ReadFileContents(path);
  if (!file) Fail(path, "cannot read the file", SystemReason(file.error));
  return std::move(file.bytes);
}

// One line a finding, on standard output: "FILE: image 2: TEXT", or "FILE: TEXT" for the
// file as a whole; "FILE: sound" when there is none.
void Report(const std::string& file, const std::vector<IconFinding>& findings) {
  if (findings.empty()) {
    std::cout << file << ": sound\n";
    return;
  }
  for (const IconFinding& f : findings) {
    std::cout << file << ": ";
    if (f.image > 0) std::cout << "image " << f.image << ": ";
    std::cout << f.text << "\n";
  }
}

int RunCheck(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, {{"fix", 0, false}, {"output", 'o', true}});
  bool fix = false;
  std::string output;
  for (const GivenOption& o : parsed.options) {
    if (o.name == "fix") fix = true;
    if (o.name == "output") output = o.value;
  }
  if (parsed.operands.empty()) throw UsageError("no FILE given");
  if (!fix && !output.empty())
    throw UsageError("-o names the repaired copy, which only --fix writes");
  if (fix) {
    if (output.empty()) throw UsageError("--fix needs -o OUT.ico for the repaired copy");
    if (parsed.operands.size() != 1) throw UsageError("--fix repairs one FILE at a time");
    if (!IsStandardOutput(output) && LowerExtension(output) != ".ico" &&
        LowerExtension(output) != ".cur")
      throw UsageError("the repaired copy is an icon or a cursor, and '" + output +
                       "' ends in neither .ico nor .cur");
    if (IsStandardOutput(output)) RefuseTerminal("icon data");
  }

  bool wrong = false;
  for (const std::string& file : parsed.operands) {
    try {
      const std::vector<std::uint8_t> bytes = ReadWhole(file);
      // The checker is chosen by what the bytes are; a name that says otherwise is noted.
      const IconFormat format = IconFormatOf(bytes);
      const IconFormat named = IconFormatOfName(file);
      if (format != IconFormat::Unknown && named != IconFormat::Unknown && named != format) {
        const std::string kind(IconFormatName(format));
        const std::string note = file + ": note: its name says " +
                                 std::string(IconFormatExtension(named)) + ", but it holds " +
                                 (kind.find_first_of("aeiou") == 0 ? "an " : "a ") + kind +
                                 "; it was read as that";
        if (IsStandardOutput(output)) {
          PrintMessage(note);
        } else {
          std::cout << note << "\n";
        }
      }
      const std::vector<IconFinding> findings =
          format == IconFormat::Ani    ? CheckAniFile(bytes)
          : format == IconFormat::Icns ? IcnsFindings(bytes)
                                       : CheckIconFile(bytes);
      // With the copy on standard output, the findings go to standard error.
      if (IsStandardOutput(output)) {
        for (const IconFinding& f : findings)
          PrintMessage(file + ": " +
                       (f.image > 0 ? "image " + std::to_string(f.image) + ": " : "") + f.text);
      } else {
        Report(file, findings);
      }
      wrong = wrong || !findings.empty();
      if (!fix) continue;
      if (format == IconFormat::Ani || format == IconFormat::Icns)
        Fail(file, "cannot be repaired",
             "--fix repairs icons and cursors, not " +
                 std::string(format == IconFormat::Ani ? "animated cursors" : "macOS icons"));
      std::vector<std::uint8_t> repaired;
      try {
        repaired = RepairIconFile(bytes);
      } catch (const IconRepairError& e) {
        Fail(file, "cannot be repaired", e.what());
      }
      WriteOutput(output, repaired);
      if (!IsStandardOutput(output)) std::cout << output << ": written, repaired\n";
      return 0;
    } catch (const CliFailure& e) {
      PrintMessage(e.what());
      wrong = true;
    }
  }
  return wrong ? 1 : 0;
}

const CommandRegistration reg{CliCommand{
    "check",
    "say what other readers of icon files will trip over, and write a repaired copy",
    "brennixico-cli check FILE... [--fix -o OUT.ico|OUT.cur]\n"
    "\n"
    "  --fix           write a repaired copy of the one FILE (an icon or a cursor) to OUT\n"
    "  -o, --output OUT.ico|OUT.cur\n"
    "                  where --fix writes the copy; - writes it to standard output (not to a\n"
    "                  terminal), the findings then going to standard error\n"
    "\n"
    "Prints one line for each fault, with the image it is about (numbered from 1 in\n"
    "directory order), or 'sound' for a file without any: a PNG picture named as an icon,\n"
    "PNG images that are not 8-bit RGBA, images over 256 pixels, 256 stored as 255,\n"
    "directory sizes, bit counts or colour counts that disagree with the image, a 32-bit\n"
    "image's all-zero AND mask where its alpha is transparent, reserved fields that are not\n"
    "0, image data that overlaps or lies outside the file, images of the same size and depth,\n"
    "bytes after the last image. The exit status is 1 when a file has a fault or cannot be\n"
    "read, 0 otherwise. The repaired copy takes each directory entry from its image, leaves\n"
    "out images that cannot be kept (unreadable, duplicate, over 256 pixels), rewrites PNG\n"
    "images as 8-bit RGBA and masks from alpha, and drops what follows the last image; with\n"
    "--fix the exit status is 0 once the copy is written.\n"
    "\n"
    "FILE is an icon, a cursor or an animated cursor, told by its content; a name whose\n"
    "extension says another of these is noted ('note: its name says .ico, but it holds a\n"
    "cursor (CUR)'), which is no fault. A cursor's hotspot outside its image is a fault, which\n"
    "the repaired copy moves inside; an animated cursor's chunks, counts, order and frames are\n"
    "checked, and each frame as a cursor is.",
    &RunCheck,
    15,
    "brennixico-cli check app.ico --fix -o app-fixed.ico",
}};

}  // namespace
