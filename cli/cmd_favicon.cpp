// brennixico-cli favicon: a web site's icon set from one picture, and the HTML that uses it.
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "convert/favicon.h"
#include "picture/formats.h"
#include "picture/qt_module.h"
#include "picture/svg_picture.h"

namespace {

namespace fs = std::filesystem;

// Holds the parsed command line: the picture to read, the folder to write into, and the settings
// handed unchanged to BuildFaviconSet.
struct Options {
  std::string picture;
  std::string folder;
  FaviconOptions set;
};

// Turns a colour option's value into a Colour through the toolkit module; `spelled` is the option
// as the user typed it, so each message names the option that was given.
Colour ParseColour(const std::string& text, const std::string& spelled) {
  // Colour names are the toolkit's to know.
  const QtPictureModule* module = TryQtPictureModule();
  // Without the toolkit module there is no colour parser, so any --background fails here, even a
  // plain #RRGGBB.
  if (!module)
    throw CliFailure(spelled + " needs a module of this program that is missing: " +
                     QtPictureModuleMissingReason());
  Colour colour = 0;
  int alpha = 0;
  // The module reports opacity separately through `alpha`; 255 is fully opaque.
  if (!module->ParseColour(text, colour, alpha))
    throw UsageError(spelled + " takes a colour (#RRGGBB, #RGB or a name such as white), not '" +
                     text + "'");
  // A colour with any transparency (alpha below 255) is refused, because the background fills
  // icons that have to be opaque.
  if (alpha != 255)
    throw UsageError(spelled + " must be opaque: home screens show no transparency");
  return colour;
}

const KnownOption kFaviconOptions[] = {{"output", 'o', true},
                                       {"background", 0, true},
                                       {"name", 0, true},
                                       {"fit", 0, false},
                                       {"stretch", 0, false}};

// Options may be given in any order and repeated; for --output, --background and --name the last
// one given wins.
Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kFaviconOptions);
  Options options;
  // Fit is already the default placement, so this flag only serves to catch a clash with
  // --stretch.
  bool fit = false;
  for (const GivenOption& o : parsed.options) {
    if (o.name == "output") options.folder = o.value;
    // Each --background is parsed as soon as it is seen, so a bad colour is reported before any
    // check on the operands.
    if (o.name == "background") options.set.background = ParseColour(o.value, o.spelled);
    if (o.name == "name") options.set.name = o.value;
    if (o.name == "fit") fit = true;
    if (o.name == "stretch") options.set.placement = Placement::Stretch;
  }
  if (fit && options.set.placement == Placement::Stretch)
    throw UsageError("--fit and --stretch cannot both be given");
  if (parsed.operands.empty()) throw UsageError("no PICTURE given");
  if (parsed.operands.size() > 1) throw UsageError("favicon takes one PICTURE");
  options.picture = parsed.operands.front();
  if (options.folder.empty()) throw UsageError("no output folder given (-o DIR)");
  // "-" means standard output, and a set of several files cannot be written there.
  if (IsStandardOutput(options.folder))
    throw UsageError("favicon writes several files and needs a folder, not -o -");
  std::error_code ec;
  // A missing folder is accepted because it is made later; only an existing path that is not a
  // folder is refused.
  if (fs::exists(options.folder, ec) && !fs::is_directory(options.folder, ec))
    throw UsageError("'" + options.folder + "' is a file; give a folder (made when missing)");
  return options;
}

// Builds the whole favicon set in memory, then writes each file into the folder, then prints the
// HTML links.
int RunFavicon(std::span<const std::string> args) {
  const Options options = ParseOptions(args);
  // Drawings' text is drawn through the toolkit's fonts; a bitmap needs none of it.
  const std::string extension = LowerExtension(options.picture);
  // LowerExtension keeps the leading dot, so ".png" becomes "png" once substr(1) drops it; the
  // size check keeps a name with no extension from reaching IsBitmapExtension. A bitmap gets no
  // GUI, while an SVG or an unknown extension starts the offscreen one. Keeping `gui` alive until
  // the function returns keeps the toolkit running.
  const auto gui = extension.size() > 1 && IsBitmapExtension(std::string_view(extension).substr(1))
                       ? nullptr
                       : StartOffscreenGui();
  FaviconSet set;
  try {
    set = BuildFaviconSet(options.picture, options.set);
  } catch (const std::exception& e) {
    Fail(options.picture, e, NotAPictureReason(e));
  }
  // The folder is made only after the set is built, so a picture that cannot be read leaves no new
  // folder behind.
  MakeFolder(options.folder);
  // Each file's name is relative to the output folder.
  for (const FaviconFile& file : set.files)
    WriteOutput((fs::path(options.folder) / file.name).string(), file.bytes);
  // The <link> lines reach standard output only after every file has been written.
  std::cout << set.links;
  return 0;
}

const CommandRegistration reg{CliCommand{
    "favicon",
    "write a web site's favicon.ico, PNG icons and manifest",
    "brennixico-cli favicon PICTURE -o DIR [--background COLOUR] [--name NAME]\n"
    "                       [--fit|--stretch]\n"
    "\n"
    "  -o, --output DIR\n"
    "                  the folder the files go into (made when missing); files of the same\n"
    "                  names there are replaced, each only once its new contents are whole\n"
    "  --background COLOUR\n"
    "                  behind the icons that must be opaque (apple-touch-icon.png and the\n"
    "                  maskable one): #RRGGBB, #RGB or a name such as white (the default)\n"
    "  --name NAME     the site's name, for the manifest's name and short_name\n"
    "  --fit           keep the picture's proportions, padding with transparency (default)\n"
    "  --stretch       stretch the picture to the square\n"
    "\n"
    "Writes into DIR:\n"
    "  favicon.ico            16, 32 and 48 pixels, 32-bit with the picture's transparency\n"
    "  icon.svg               a copy of the picture, when it is an SVG drawing\n"
    "  apple-touch-icon.png   180 x 180, on the background colour\n"
    "  icon-192.png           192 x 192, with the picture's transparency\n"
    "  icon-512.png           512 x 512, with the picture's transparency\n"
    "  icon-maskable-512.png  512 x 512 on the background colour, the picture in the centred\n"
    "                         289 x 289 square: the largest square within the circle of 80 %\n"
    "                         of the icon's width that every platform's mask leaves showing\n"
    "  site.webmanifest       names the three PNGs with their sizes and types, the last with\n"
    "                         purpose \"maskable\"\n"
    "PNGs are 8-bit RGBA, or RGB where every pixel is opaque. Standard output receives the\n"
    "HTML <link> lines to paste into the pages' <head>, for the files at the site's root.",
    &RunFavicon,
    25,
    "brennixico-cli favicon logo.svg -o site/",
    kFaviconOptions,
}};

}  // namespace
