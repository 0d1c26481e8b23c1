// brennixico-cli set-icon: an icon file set into a Windows program (PE32 or PE32+) as one of its
// icon groups, its resource section rebuilt and its headers made to agree.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"
#include "icon/cFileIcon.h"
#include "icon/icon_check.h"
#include "icon/icon_group.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/pe_resource_writer.h"

namespace {

// Holds what ParseOptions gathers through each entry's take function in kSetIconOptions. When
// --group is not given, the empty group is passed to SetIconGroup as it is. An empty output means
// the program file itself is rewritten.
struct Options {
  std::string program;
  std::string icon;
  std::optional<ResourceKey> group;
  std::string output;  // the program itself when empty
  bool removeSignature = false;
};

// A number (also written #101) names a numbered group; anything else a named one.
ResourceKey GroupKey(const std::string& group) {
  // Strips one leading '#', so "#101" becomes "101". A lone "#" keeps its '#', fails the digit
  // test and goes to ResourceKey::Parse.
  const std::string digits = group.size() > 1 && group[0] == '#' ? group.substr(1) : group;
  // At most five digits keeps std::stoi from overflowing, since 99999 fits an int. Values 0 and
  // 65536 to 99999 pass this test but are refused just below.
  const bool number = !digits.empty() && digits.size() <= 5 &&
                      std::all_of(digits.begin(), digits.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    const int value = std::stoi(digits);
    if (value >= 1 && value <= 0xFFFF) return ResourceKey::Number(static_cast<std::uint32_t>(value));
  }
  // Any all-digit text that did not become a key is refused, not taken as a name. For example "0",
  // "#70000" or the six-digit "123456" all end here.
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    throw UsageError("--group numbers run from 1 to 65535, not " + group);
  }
  // Parse receives the text as given, so a name such as "#abc" keeps its '#'.
  return ResourceKey::Parse(group);
}

// Pairs each option's description with the function that stores its value. The position of an
// entry in this table is the index ParseArgs reports for that option.
struct SetIconOption {
  KnownOption known;
  void (*take)(const GivenOption& given, Options& options);
};

// Every option of set-icon and how its value is taken.
const SetIconOption kSetIconOptions[] = {
    {{"group", 0, true},
     [](const GivenOption& o, Options& options) {
       // An empty value is refused here, before GroupKey sees it.
       if (o.value.empty()) throw UsageError("--group needs a number or a name");
       options.group = GroupKey(o.value);
     }},
    {{"output", 'o', true},
     [](const GivenOption& o, Options& options) {
       // "-" is refused because the rebuilt program is written to a file with ReplaceFileContents,
       // never to standard output.
       if (o.value.empty() || o.value == "-") throw UsageError("-o needs a file for the program");
       options.output = o.value;
     }},
    {{"remove-signature", 0, false},
     [](const GivenOption&, Options& options) { options.removeSignature = true; }},
};

// Built from the table at static initialization, so each KnownOption sits at the same position as
// its SetIconOption. The take lookup in ParseOptions relies on that.
const std::vector<KnownOption> kSetIconKnown = [] {
  std::vector<KnownOption> known;
  for (const SetIconOption& option : kSetIconOptions) known.push_back(option.known);
  return known;
}();

Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kSetIconKnown);
  Options options;
  // given.known indexes kSetIconKnown, and so also kSetIconOptions, because the first is built
  // from the second in the same order.
  for (const GivenOption& given : parsed.options) kSetIconOptions[given.known].take(given, options);
  // Exactly two operands are needed: the program first, then the icon file.
  if (parsed.operands.size() != 2) throw UsageError("set-icon takes a PROGRAM and an ICON.ico");
  options.program = parsed.operands[0];
  options.icon = parsed.operands[1];
  return options;
}

// The icon file, refused when check finds it faulty.
cFileIcon ReadIcon(const std::string& path) {
  // The bytes are read once, checked, and only then loaded. Every finding that is not a note is
  // printed before the single failure. A finding for image 0 gets no "image N: " prefix.
  const FileContents contents = ReadFileContents(path);
  if (!contents) Fail(path, "cannot read the icon file", SystemReason(contents.error));
  const auto findings = CheckIconFile(contents.bytes);
  if (HasFaults(findings)) {
    for (const auto& f : findings) {
      if (f.note) continue;
      PrintMessage(FailureText(path, (f.image == 0 ? std::string()
                                                    : "image " + std::to_string(f.image) + ": ") +
                                         f.text));
    }
    Fail(path, "the icon file has faults that readers trip over; repair it first with "
               "'brennixico-cli check --fix " + path + " -o FIXED.ico'");
  }
  // Loads from the same bytes that passed the check, so what was checked is what gets set.
  cFileIcon icon;
  try {
    icon.LoadIconFromMemory(contents.bytes, path);
  } catch (const ClassError& e) {
    Fail(path, e);
  }
  return icon;
}

int RunSetIcon(std::span<const std::string> args) {
  const Options options = ParseOptions(args);
  // The icon is read and checked before the program is opened, so a faulty icon fails with nothing
  // written.
  const cFileIcon icon = ReadIcon(options.icon);
  const std::string& program = options.program;

  const FileContents contents = ReadFileContents(program);
  if (!contents) Fail(program, "cannot read the program", SystemReason(contents.error));
  const std::span<const std::uint8_t> bytes = contents.bytes;
  Module module;
  // The result is kept rather than failing at once. The NE refusal needs only a readable module,
  // and an unreadable one is reported only after the writer has had its say.
  const bool readable = module.OpenBytes(bytes, program);
  if (readable && module.Format() == ModuleFormat::kNe) {
    Fail(program, "a 16-bit (NE) program: its icons can be read, but set-icon writes only 32- and "
                  "64-bit (PE) programs");
  }
  PeResourceWriter writer;
  if (!writer.Open(bytes)) {
    // Starting with "MZ" only chooses the wording of the failure; either way the writer's own
    // error is attached.
    const bool mz = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
    Fail(program, mz ? "its headers do not agree with the file; nothing was written"
                     : "not a program that can be read",
         writer.Error());
  }
  // A program the writer can open but whose resources Module cannot read is still refused.
  if (!readable) Fail(program, "its resources cannot be read; nothing was written", module.Error());
  // Reaching the rebuild with a signed program requires --remove-signature.
  if (writer.Signed() && !options.removeSignature) {
    Fail(program, "the program is signed, and setting its icon would break the signature; "
                  "--remove-signature removes the signature and sets the icon");
  }
  std::string why;
  // Works from the resources the module read and the icon's images. On failure it leaves the
  // reason in why, which Rebuild reuses below.
  const auto set = SetIconGroup(module, icon, options.group, why);
  if (!set) Fail(program, "its resources cannot be rewritten", why);
  // Rebuild gets the new resources and whether to drop the signature, and returns the file as
  // pieces to write.
  const auto rebuilt = writer.Rebuild(set->resources, options.removeSignature, why);
  if (!rebuilt) Fail(program, "its resources cannot be rewritten", why);

  // With no -o the program itself is the target, so it is replaced in place.
  const std::string& output = options.output.empty() ? program : options.output;
  const ReplaceResult written = ReplaceFileContents(output, rebuilt->pieces);
  if (!written) Fail(output, "cannot write the program", SystemReason(written.error));
  // A signed program can only get here with --remove-signature, so this line reports a removal
  // that did happen.
  if (writer.Signed()) {
    std::cout << "removed the signature of " << program << ": " << output << " is unsigned\n";
  }
  const std::int32_t images = icon.ImageCount();
  std::cout << (set->added ? "added" : "replaced") << " icon group " << set->group.ToString()
            << " (" << images << (images == 1 ? " image" : " images") << ") in " << output
            << "\n";
  return 0;
}

// Defined after kSetIconKnown, whose span it stores; within one file, static objects are
// initialized in order of definition.
const CommandRegistration reg{CliCommand{
    "set-icon",
    "set an icon file as an icon group of a Windows program (.exe, .dll)",
    "brennixico-cli set-icon PROGRAM ICON.ico [--group ID|NAME] [-o OUT] [--remove-signature]\n"
    "\n"
    "  --group ID|NAME    the icon group to replace or add: a number (also written #101) or a\n"
    "                     name; by default the program's first group (the one a file manager\n"
    "                     shows), or group 1 when it has none\n"
    "  -o, --output       write the changed program to OUT and leave PROGRAM as it is\n"
    "  --remove-signature set the icon of a signed program, removing its signature (which\n"
    "                     would no longer hold)\n"
    "\n"
    "The icon's images become the program's icon resources under fresh numbers; images only the\n"
    "old group used are dropped; every other resource, section and byte keeps its meaning, and\n"
    "the program's headers (and checksum, if it had one) are made to agree. The program is\n"
    "replaced only once the new one is whole on disk. An icon file that 'check' finds faulty,\n"
    "a 16-bit program and a program whose headers do not agree with its file are refused.",
    RunSetIcon,
    16,
    "brennixico-cli set-icon app.exe app.ico",
    kSetIconKnown,
}};

}  // namespace
