// brennixico-cli palette: build the standard palettes, show a JASC palette file, find the
// nearest entry to a colour.
#include <iostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "palette/cPalette.h"

namespace {

// Fills `palette` with the standard set called `name`; false when there is none of that name.
bool CreateStandard(std::string_view name, cPalette& palette) {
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

int Create(std::span<const std::string> args) {
  std::string name;
  std::string output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      output = OptionValue(args, i);
    } else if (name.empty() && !args[i].starts_with("-")) {
      name = args[i];
    } else {
      throw UsageError("unexpected argument '" + args[i] + "'");
    }
  }
  if (name.empty())
    throw UsageError("create needs a palette: halftone, sixteen, blackwhite or cube");
  if (output.empty()) throw UsageError("create needs -o FILE");
  cPalette palette;
  if (!CreateStandard(name, palette)) {
    throw UsageError("unknown palette '" + name + "' (halftone, sixteen, blackwhite or cube)");
  }
  palette.SaveToJASCFile(output);
  return 0;
}

int Show(std::span<const std::string> args) {
  if (args.size() != 1) throw UsageError("show needs exactly one FILE");
  cPalette palette;
  palette.LoadFromJASCFile(args[0]);
  std::string text = "count: " + std::to_string(palette.Count()) + "\n";
  for (std::int32_t i = 1; i <= palette.Count(); ++i) {
    text += std::to_string(i) + ": " + std::to_string(palette.Red(i)) + " " +
            std::to_string(palette.Green(i)) + " " + std::to_string(palette.Blue(i)) + "\n";
  }
  std::cout << text;
  return 0;
}

int Closest(std::span<const std::string> args) {
  if (args.size() != 4) throw UsageError("closest needs a palette and R G B");
  const int red = ParseInt(args[1], 0, 255, "R");
  const int green = ParseInt(args[2], 0, 255, "G");
  const int blue = ParseInt(args[3], 0, 255, "B");
  cPalette palette;
  if (!CreateStandard(args[0], palette)) palette.LoadFromJASCFile(args[0]);
  std::cout << palette.ClosestIndex(red, green, blue) << "\n";
  return 0;
}

int RunPalette(std::span<const std::string> args) {
  if (args.empty()) throw UsageError("palette needs create, show or closest");
  const std::string& action = args[0];
  const auto rest = args.subspan(1);
  if (action == "create") return Create(rest);
  if (action == "show") return Show(rest);
  if (action == "closest") return Closest(rest);
  throw UsageError("unknown palette action '" + action + "'");
}

const CommandRegistration reg{CliCommand{
    "palette",
    "build, show and search colour palettes (JASC palette files)",
    "brennixico-cli palette create|show|closest ...\n"
    "  brennixico-cli palette create halftone|sixteen|blackwhite|cube -o FILE\n"
    "      build a standard palette and save it as a JASC palette file\n"
    "  brennixico-cli palette show FILE\n"
    "      print the number of entries, then each entry: number: red green blue\n"
    "  brennixico-cli palette closest halftone|sixteen|blackwhite|cube|FILE R G B\n"
    "      print the number of the entry nearest to the colour (0 when none is near)",
    &RunPalette,
    40,
}};

}  // namespace
