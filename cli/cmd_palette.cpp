// brennixico-cli palette: build the standard palettes, show a JASC palette file, find the
// nearest entry to a colour.
#include <iostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "palette/cPalette.h"
#include "platform/error.h"

namespace {

// Fills `palette` with the standard set called `name`; false when there is none of that name.
bool CreateStandard(std::string_view name, cPalette& palette) {
  // The names here are the only standard palettes, and they must match the word exactly, case
  // included.
  if (name == "halftone") {
    palette.CreateHalftone();
  } else if (name == "sixteen") {
    palette.CreateSixteenColour();
  } else if (name == "blackwhite") {
    palette.CreateBlackWhite();
  } else if (name == "cube") {
    palette.CreateFiveLevelCube();
  } else {
    return false;
  }
  return true;
}

// Loads a JASC palette file. A file without a single colour line loads empty, which is seldom
// what was meant: standard error says so.
void LoadPalette(cPalette& palette, const std::string& file, bool couldBeAName = false) {
  // On failure this rethrows. A CliFailure gets a list of the standard palettes added only when
  // `couldBeAName` is set and the argument looks like a bare word.
  try {
    LoadPaletteFile(palette, file);
  } catch (const CliFailure& e) {
    // "closest grey ..." may mean a standard palette rather than a file.
    if (couldBeAName && file.find_first_of("/.") == std::string::npos) {
      throw CliFailure(std::string(e.what()) +
                       "; the standard palettes are halftone, sixteen, blackwhite and cube");
    }
    throw;
  }
  // An empty palette is not an error; loading succeeds, and only a note is printed.
  if (palette.Count() == 0) {
    PrintNote(file +
              ": no colour line found, so the palette is empty (a JASC palette file has lines of "
              "three numbers, red green blue)");
  }
}

const KnownOption kPaletteOptions[] = {{"output", 'o', true}};
// Used only to suggest the nearest action when a word is mistyped.
constexpr std::string_view kActions[] = {"create", "show", "closest"};

int Create(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kPaletteOptions);
  std::string output;
  // -o is the only option, so the last one given wins.
  for (const auto& o : parsed.options) output = o.value;
  if (parsed.operands.size() > 1) {
    throw UsageError("unexpected argument '" + parsed.operands[1] + "'");
  }
  if (parsed.operands.empty()) {
    throw UsageError("create needs a palette: halftone, sixteen, blackwhite or cube");
  }
  if (output.empty()) throw UsageError("create needs -o FILE");
  const std::string& name = parsed.operands.front();
  const std::string extension = LowerExtension(output);
  // Standard output skips the extension check, and a name with no extension is accepted, so "out"
  // and "out.pal" pass but "out.txt" is refused.
  if (!IsStandardOutput(output) && !extension.empty() && extension != ".pal") {
    throw UsageError("palette create writes a JASC palette file, and the name '" + output +
                     "' asks for another kind; name it .pal");
  }
  cPalette palette;
  // The palette name is checked only after the output checks, so a missing -o is reported first.
  if (!CreateStandard(name, palette)) {
    throw UsageError("unknown palette '" + name + "' (halftone, sixteen, blackwhite or cube)");
  }
  // For standard output, the palette's JASC text is written as raw bytes.
  if (IsStandardOutput(output)) {
    const std::string text = palette.JASCText();
    WriteOutput(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return 0;
  }
  try {
    palette.SaveToJASCFile(output);
  } catch (const ClassError& e) {
    FailWriting(output, e);
  }
  return 0;
}

int Show(std::span<const std::string> args) {
  // An empty option list means any option given is a usage error.
  const ParsedArgs parsed = ParseArgs(args, std::initializer_list<KnownOption>{});
  if (parsed.operands.size() != 1) throw UsageError("show needs exactly one FILE");
  cPalette palette;
  LoadPalette(palette, parsed.operands.front());
  std::string text = "count: " + std::to_string(palette.Count()) + "\n";
  // Entries are numbered from 1, as cPalette indexes them.
  for (std::int32_t i = 1; i <= palette.Count(); ++i) {
    text += std::to_string(i) + ": " + std::to_string(palette.Red(i)) + " " +
            std::to_string(palette.Green(i)) + " " + std::to_string(palette.Blue(i)) + "\n";
  }
  std::cout << text;
  return 0;
}

int Closest(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, std::initializer_list<KnownOption>{});
  const auto& operands = parsed.operands;
  // The operands are the palette, then red, green and blue, each from 0 to 255.
  if (operands.size() != 4) throw UsageError("closest needs a palette and R G B");
  const int red = ParseInt(operands[1], 0, 255, "R");
  const int green = ParseInt(operands[2], 0, 255, "G");
  const int blue = ParseInt(operands[3], 0, 255, "B");
  cPalette palette;
  // A standard name is tried first, so an argument such as "cube" never reads a file of that name
  // in the current folder.
  if (!CreateStandard(operands[0], palette)) LoadPalette(palette, operands[0], true);
  std::cout << palette.ClosestIndex(red, green, blue) << "\n";
  return 0;
}

int RunPalette(std::span<const std::string> args) {
  // The first argument picks the action, and the rest of the arguments go to that action's own
  // parser.
  if (args.empty()) throw UsageError("palette needs create, show or closest");
  const std::string& action = args[0];
  const auto rest = args.subspan(1);
  if (action == "create") return Create(rest);
  if (action == "show") return Show(rest);
  if (action == "closest") return Closest(rest);
  // When no known action is close enough, NearestWord gives an empty view and the message offers
  // no suggestion.
  const std::string_view nearest = NearestWord(action, kActions);
  throw UsageError("unknown palette action '" + action + "'" +
                   (nearest.empty() ? std::string() : "; did you mean '" + std::string(nearest) + "'?"));
}

const CommandRegistration reg{CliCommand{
    "palette",
    "build, show and search colour palettes (JASC palette files)",
    "brennixico-cli palette create|show|closest ...\n"
    "  brennixico-cli palette create halftone|sixteen|blackwhite|cube -o FILE\n"
    "      build a standard palette and save it as a JASC palette file (-o, --output):\n"
    "      FILE ends in .pal or has no extension; - writes the text to standard output\n"
    "  brennixico-cli palette show FILE\n"
    "      print the number of entries, then each entry: number: red green blue\n"
    "  brennixico-cli palette closest halftone|sixteen|blackwhite|cube|FILE R G B\n"
    "      print the number of the entry nearest to the colour (0 when none is near)\n"
    "\n"
    "A file is read as JASC palette files are: every line of three numbers separated by single "
    "spaces is an entry, lines end in LF or CR LF, and other lines (the JASC-PAL header, the "
    "count) are skipped. A file without such a line gives an empty palette, and a remark on "
    "standard error.",
    &RunPalette,
    40,
    "brennixico-cli palette create halftone -o halftone.pal",
    kPaletteOptions,
    kActions,
}};

}  // namespace
