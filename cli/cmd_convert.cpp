// brennixico-cli convert: render pictures into icon-sized images and write them as ICO or BMP,
// the same conversion the wizard makes.
#include <sched.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "convert/convert.h"
#include "convert/cursors.h"
#include "convert/multisize.h"
#include "icon/cFileIcon.h"
#include "palette/cPalette.h"
#include "picture/formats.h"
#include "platform/error.h"

namespace {

namespace fs = std::filesystem;

// Beyond this many pictures a line per picture tells the user how far the run is.
constexpr std::size_t kQuietPictureCount = 3;
// Crop positions are source pixels; larger values than any loadable picture are pointless.
constexpr int kMaxCropPosition = 1'000'000;
constexpr int kMaxJobs = 256;

enum class Format { Icon, Bmp, Cursor, AnimatedCursor, Icns };

// The wizard's sizes: its one-image icon (--wizard) has one of them.
constexpr int kWizardSizes[] = {16, 32, 48};
// The icon made when nothing else is asked for: the sizes and depths today's Windows shows.
constexpr std::string_view kDefaultProfile = "windows";

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  int size = 32;
  std::optional<int> bits;     // -c as bits a pixel: 1, 4, 8, 24 or 32
  std::string coloursSpelled;  // -c as written, with its value
  bool crop = false;
  int cropLeft = 0;
  int cropTop = 0;
  bool imageList = false;
  bool bmp = false;
  int jobs = 1;

  // Batches.
  std::vector<std::string> lists;   // as --files-from named them
  bool nulSeparated = false;
  std::vector<std::string> listed;  // the pictures the lists name
  std::optional<Shard> shard;
  bool skipExisting = false;
  bool json = false;

  // Multi-size icons: every icon but the wizard's.
  bool multiSize = true;
  std::vector<int> sizes;  // as --size gave them
  std::string sizesSpelled;
  const IconProfile* profile = nullptr;
  std::map<int, std::string> sources;
  std::optional<int> alphaThreshold;
  std::optional<PngPolicy> png;
  std::optional<Placement> placement;
  std::optional<PaletteChoice> palette;
  std::string paletteFile;
  std::optional<DitherMode> dither;

  // Cursors.
  ico::Hotspot hotspot;
  std::optional<std::uint32_t> rate;  // jiffies a frame

  // The first option given that only one conversion takes, as written, for refusals and notes.
  std::string firstWizardOnly;
  std::string firstMultiSizeOnly;
  std::string firstCursorOnly;
  std::string firstNotForIcns;  // a macOS icon holds its own set of sizes
};

// Whether the output's name asks for a cursor (.cur) or an animated cursor (.ani).
bool NamesCursor(const std::string& output) {
  const std::string extension = LowerExtension(output);
  return extension == ".cur" || extension == ".ani";
}

// "X,Y": the hotspot in the largest image's pixels.
ico::Hotspot ParseHotspot(const std::string& text, const std::string& spelled) {
  const auto comma = text.find(',');
  if (comma == std::string::npos)
    throw UsageError(spelled + " takes X,Y (two numbers and a comma), not '" + text + "'");
  return {ParseInt(std::string_view(text).substr(0, comma), 0, kMaxIconImageSide - 1,
                   "the hotspot's X"),
          ParseInt(std::string_view(text).substr(comma + 1), 0, kMaxIconImageSide - 1,
                   "the hotspot's Y")};
}

// The processors this process may run on (taskset and container limits included).
int ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void ParseCrop(const std::string& text, Options& options) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) {
    throw UsageError("--crop takes X,Y (two numbers and a comma), not '" + text + "'");
  }
  options.crop = true;
  options.cropLeft =
      ParseInt(std::string_view(text).substr(0, comma), 0, kMaxCropPosition, "the crop's X");
  options.cropTop =
      ParseInt(std::string_view(text).substr(comma + 1), 0, kMaxCropPosition, "the crop's Y");
}

// "16" or "16,24,32": each side 1 to 256.
std::vector<int> ParseSizes(const std::string& text, const std::string& spelled) {
  std::vector<int> sizes;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start);
    sizes.push_back(ParseInt(piece, 1, kMaxIconImageSide, spelled));
    if (comma == std::string::npos) return sizes;
    start = comma + 1;
  }
}

// "16=small.png": a picture drawn for one size instead of the main one.
void ParseSource(const std::string& text, const std::string& spelled, Options& options) {
  const auto equals = text.find('=');
  if (equals == std::string::npos || equals + 1 == text.size()) {
    throw UsageError(spelled + " takes SIZE=PICTURE (say 16=small.png), not '" + text + "'");
  }
  const int size =
      ParseInt(std::string_view(text).substr(0, equals), 1, kMaxIconImageSide, spelled + "'s SIZE");
  if (!options.sources.emplace(size, text.substr(equals + 1)).second) {
    throw UsageError(spelled + " gives two pictures for size " + std::to_string(size));
  }
}

template <class T>
T ParseWord(const std::string& value, const std::string& spelled,
            std::initializer_list<std::pair<std::string_view, T>> words) {
  std::string allowed;
  for (const auto& [word, choice] : words) {
    if (value == word) return choice;
    allowed += (allowed.empty() ? "" : ", ") + std::string(word);
  }
  throw UsageError(spelled + " must be one of " + allowed + ", not '" + value + "'");
}

void Place(Placement placement, Options& options) {
  if (options.placement && *options.placement != placement) {
    throw UsageError("--fit and --stretch cannot both be given");
  }
  options.placement = placement;
}

// -c as bits a pixel: a colour count (2, 16, 256) or a bit depth (1, 4, 8, 24, 32); the two
// lists share no number, so either is taken as it is meant.
int BitsForColours(const std::string& value, const std::string& spelled) {
  int given = 0;
  try {
    given = ParseChoice(value, {2, 16, 256, 1, 4, 8, 24, 32}, spelled);
  } catch (const UsageError&) {
    throw UsageError(spelled + " must be 2, 16 or 256 colours, or 1, 4, 8, 24 or 32 bits, not '" +
                     value + "'");
  }
  switch (given) {
    case 2:
      return 1;
    case 16:
      return 4;
    case 256:
      return 8;
    default:
      return given;
  }
}

// The wizard's colour count for a depth: 2, 16, 256 colours or 24 (true colour).
int WizardColours(const Options& options) {
  switch (options.bits.value_or(8)) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return *options.bits;
  }
}

// Which conversion an option belongs to.
enum class Use {
  Either,      // both: the wizard's one-image icon (or BMP) and the multi-size icon
  WizardIcon,  // the wizard's one-image icon or BMP only
  MultiSize,   // the multi-size icon only: giving it chooses that conversion
  Batch,       // the run as a whole, whatever each picture becomes
  Cursor,      // cursors (.cur) and animated cursors (.ani) only
};

struct ConvertOption {
  KnownOption known;
  Use use;
  void (*take)(const GivenOption& given, Options& options);
};

// Every option of convert, what it belongs to, and how its value is taken.
const ConvertOption kConvertOptions[] = {
    {{"output", 'o', true},
     Use::Either,
     [](const GivenOption& o, Options& options) { options.output = o.value; }},
    {{"size", 's', true},
     Use::Either,
     [](const GivenOption& o, Options& options) {
       options.sizes = ParseSizes(o.value, o.spelled);
       options.sizesSpelled = o.spelled + " " + o.value;
     }},
    {{"colours", 'c', true, "colors"},
     Use::Either,
     [](const GivenOption& o, Options& options) {
       options.bits = BitsForColours(o.value, o.spelled);
       options.coloursSpelled = o.spelled + " " + o.value;
     }},
    {{"wizard", 0, false}, Use::WizardIcon, [](const GivenOption&, Options&) {}},
    // The wizard's icon is stretched already.
    {{"stretch", 0, false},
     Use::Either,
     [](const GivenOption&, Options& options) { Place(Placement::Stretch, options); }},
    {{"crop", 0, true},
     Use::WizardIcon,
     [](const GivenOption& o, Options& options) { ParseCrop(o.value, options); }},
    {{"method", 0, true, {}, false, "image-list"},
     Use::WizardIcon,
     [](const GivenOption& o, Options& options) {
       if (o.value != "image-list") {
         throw UsageError("--method knows only 'image-list', not '" + o.value + "'");
       }
       options.imageList = true;
     }},
    {{"bmp", 0, false},
     Use::WizardIcon,
     [](const GivenOption&, Options& options) { options.bmp = true; }},
    {{"profile", 0, true, {}, false, "windows classic favicon macos"},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) {
       options.profile = FindIconProfile(o.value);
       if (!options.profile) {
         throw UsageError(o.spelled + " must be windows, classic, favicon or macos, not '" + o.value +
                          "'");
       }
     }},
    {{"source", 0, true},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) { ParseSource(o.value, o.spelled, options); }},
    {{"alpha-threshold", 0, true},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) {
       options.alphaThreshold = ParseInt(o.value, 0, 255, o.spelled);
     }},
    {{"png", 0, true, {}, false, "all 256 none"},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) {
       options.png = ParseWord<PngPolicy>(
           o.value, o.spelled,
           {{"all", PngPolicy::All}, {"256", PngPolicy::Large}, {"none", PngPolicy::None}});
     }},
    {{"fit", 0, false},
     Use::MultiSize,
     [](const GivenOption&, Options& options) { Place(Placement::Fit, options); }},
    // A word names a table; anything else is a palette file.
    {{"palette", 0, true},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) {
       const auto word = [&](std::string_view name) { return o.value == name; };
       if (word("halftone")) {
         options.palette = PaletteChoice::Halftone;
       } else if (word("standard")) {
         options.palette = PaletteChoice::Standard;
       } else if (word("adaptive")) {
         options.palette = PaletteChoice::Adaptive;
       } else {
         options.palette = PaletteChoice::File;
         options.paletteFile = o.value;
       }
     }},
    {{"dither", 0, true, {}, false, "none floyd-steinberg"},
     Use::MultiSize,
     [](const GivenOption& o, Options& options) {
       options.dither = ParseWord<DitherMode>(
           o.value, o.spelled,
           {{"none", DitherMode::None}, {"floyd-steinberg", DitherMode::FloydSteinberg}});
     }},
    // Given for the largest size; each smaller image gets it scaled.
    {{"hotspot", 0, true},
     Use::Cursor,
     [](const GivenOption& o, Options& options) {
       options.hotspot = ParseHotspot(o.value, o.spelled);
     }},
    // Jiffies (1/60 s) every frame of an animated cursor is shown, over a GIF's own delays.
    {{"rate", 0, true},
     Use::Cursor,
     [](const GivenOption& o, Options& options) {
       options.rate = static_cast<std::uint32_t>(ParseInt(o.value, 1, 1'000'000, o.spelled));
     }},
    {{"jobs", 'j', true},
     Use::Batch,
     [](const GivenOption& o, Options& options) {
       options.jobs = ParseInt(o.value, 1, kMaxJobs, o.spelled);
     }},
    // Read once every option is known: -0 may come after the list.
    {{"files-from", 0, true},
     Use::Batch,
     [](const GivenOption& o, Options& options) { options.lists.push_back(o.value); }},
    {{"null", '0', false},
     Use::Batch,
     [](const GivenOption&, Options& options) { options.nulSeparated = true; }},
    {{"shard", 0, true},
     Use::Batch,
     [](const GivenOption& o, Options& options) { options.shard = ParseShard(o.value, o.spelled); }},
    {{"skip-existing", 0, false},
     Use::Batch,
     [](const GivenOption&, Options& options) { options.skipExisting = true; }},
    {{"json", 0, false},
     Use::Batch,
     [](const GivenOption&, Options& options) { options.json = true; }},
};


MultiSizeOptions MultiSizeFrom(const Options& options) {
  MultiSizeOptions m;
  const IconProfile* profile =
      options.profile ? options.profile : FindIconProfile(kDefaultProfile);
  m.sizes = profile->sizes;
  m.bitCounts = profile->bitCounts;
  m.png = profile->png;
  // A cursor's sizes are the standard cursor's and its larger ones for high resolutions.
  if (!options.profile && NamesCursor(options.output)) m.sizes = kDefaultCursorSizes;
  if (!options.sizes.empty()) m.sizes = options.sizes;
  if (options.bits) m.bitCounts = {*options.bits};
  m.sources = options.sources;
  m.alphaThreshold = options.alphaThreshold.value_or(m.alphaThreshold);
  m.png = options.png.value_or(m.png);
  m.placement = options.placement.value_or(Placement::Fit);
  m.palette = options.palette.value_or(PaletteChoice::Adaptive);
  m.dither = options.dither.value_or(DitherMode::None);
  return m;
}

// What makes this an icon of several sizes, as the user wrote it; "" for the wizard's icon.
std::string MultiSizeChosenBy(const Options& options) {
  if (!options.firstMultiSizeOnly.empty()) return options.firstMultiSizeOnly;
  // Cursors are made as icons of several sizes are, whatever the sizes.
  if (NamesCursor(options.output)) return "-o " + options.output;
  const bool wizardSize =
      options.sizes.size() <= 1 &&
      (options.sizes.empty() || std::find(std::begin(kWizardSizes), std::end(kWizardSizes),
                                          options.sizes.front()) != std::end(kWizardSizes));
  if (!wizardSize) return options.sizesSpelled;
  if (options.bits == 32) return options.coloursSpelled;
  return {};
}

// The wizard's one-image icon instead of the modern one: a BMP output is the wizard's too.
void ChooseWizardIcon(Options& options) {
  options.multiSize = false;
  if (!options.sizes.empty()) options.size = options.sizes.front();
}

// Settles which conversion makes the icon and checks the multi-size options against each other.
void SettleMultiSize(Options& options) {
  const std::string chosenBy = MultiSizeChosenBy(options);
  if (!options.firstWizardOnly.empty()) {
    if (!chosenBy.empty()) {
      throw UsageError(chosenBy + " makes an icon of several sizes or 32 bits, each image drawn " +
                       "from the whole picture; " + options.firstWizardOnly +
                       " is for the wizard's one-image icon and cannot be given with it");
    }
    ChooseWizardIcon(options);
    return;
  }
  const MultiSizeOptions made = MultiSizeFrom(options);
  for (const auto& [size, picture] : options.sources) {
    if (std::find(made.sizes.begin(), made.sizes.end(), size) == made.sizes.end()) {
      throw UsageError("--source " + std::to_string(size) + "=" + picture +
                       " is for a size the icon does not have");
    }
  }
  const bool indexed =
      std::any_of(made.bitCounts.begin(), made.bitCounts.end(), [](int bits) { return bits <= 8; });
  if (!indexed && (options.palette || options.dither)) {
    throw UsageError(std::string(options.palette ? "--palette" : "--dither") +
                     " is for 2-, 16- and 256-colour images, and the icon has none");
  }
}

// The table's names, as the option parser, the help and the completions take them.
const std::vector<KnownOption> kConvertKnown = [] {
  std::vector<KnownOption> known;
  for (const ConvertOption& option : kConvertOptions) known.push_back(option.known);
  return known;
}();

Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kConvertKnown);
  Options options;
  options.jobs = std::min(ProcessorsAvailable(), kMaxJobs);
  options.inputs = parsed.operands;
  for (const GivenOption& given : parsed.options) {
    const ConvertOption& option = kConvertOptions[given.known];
    option.take(given, options);
    const std::string written =
        option.known.takesValue ? given.spelled + " " + given.value : given.spelled;
    if (option.use == Use::WizardIcon && options.firstWizardOnly.empty()) {
      options.firstWizardOnly = written;
    }
    if (option.use == Use::MultiSize && options.firstMultiSizeOnly.empty()) {
      options.firstMultiSizeOnly = written;
    }
    if (option.use == Use::Cursor && options.firstCursorOnly.empty()) {
      options.firstCursorOnly = written;
    }
    const std::string_view name = option.known.name;
    if (option.use != Use::Batch && name != "output" && name != "profile" && name != "fit" &&
        name != "stretch" && options.firstNotForIcns.empty()) {
      options.firstNotForIcns = written;
    }
  }
  for (const std::string& list : options.lists) {
    const std::vector<std::string> listed = ReadPictureList(list, options.nulSeparated);
    if (listed.empty()) throw UsageError("the list " + list + " names no pictures");
    options.listed.insert(options.listed.end(), listed.begin(), listed.end());
  }
  const bool listFromInput = std::find(options.lists.begin(), options.lists.end(), "-") !=
                             options.lists.end();
  if (listFromInput && std::find(options.inputs.begin(), options.inputs.end(), "-") !=
                           options.inputs.end())
    throw UsageError("standard input holds the list (--files-from -), so it cannot hold a "
                     "picture (-) too");
  if (options.nulSeparated && options.lists.empty())
    throw UsageError("-0 is for --files-from lists");
  if (options.inputs.empty() && options.listed.empty()) throw UsageError("no PICTURE given");
  if (options.json && IsStandardOutput(options.output))
    throw UsageError("--json lines go to standard output, which -o - takes for the picture");
  if (options.output.empty()) throw UsageError("no output given (-o OUT)");
  if (!options.firstCursorOnly.empty() && !NamesCursor(options.output))
    throw UsageError(options.firstCursorOnly + " is for cursors; name the output .cur or .ani");
  if (options.rate && LowerExtension(options.output) != ".ani")
    throw UsageError("--rate is for animated cursors; name the output .ani");
  SettleMultiSize(options);
  return options;
}

// One picture and where it goes; `refused` says why it cannot go there.
struct Job {
  std::string picture;
  std::string output;
  std::string refused;
  std::vector<std::string> frames;  // an animated cursor's pictures, one a frame
};

struct Plan {
  Format format = Format::Icon;
  std::string folder;  // the folder the outputs go into, or "" for a single output
  std::vector<Job> jobs;
  bool oneIcon = false;  // every picture an image of the one icon `jobs` all name
};

// Several pictures named on the command line and an icon file as the output: one icon, each
// picture at its own size. Lists and shards are batches, and a folder output keeps the batch.
bool MakesOneIcon(const Options& options, std::size_t pictures) {
  return pictures > 1 && options.listed.empty() && !options.shard &&
         !IsStandardOutput(options.output) && !NamesFolder(options.output) &&
         LowerExtension(options.output) == ".ico";
}

const char* ExtensionOf(Format format) {
  switch (format) {
    case Format::Bmp:
      return ".bmp";
    case Format::Icns:
      return ".icns";
    case Format::Cursor:
      return ".cur";
    case Format::AnimatedCursor:
      return ".ani";
    case Format::Icon:
      break;
  }
  return ".ico";
}

bool MacProfile(const Options& options) {
  return options.profile && options.profile->name == "macos";
}
// The icon a name without extension, a folder or - receives: .icns for --profile macos.
Format UnnamedIconFormat(const Options& options) {
  return MacProfile(options) ? Format::Icns : Format::Icon;
}

// A macOS icon holds the sizes macOS uses; what only other files take is refused.
void CheckIcnsOptions(const Plan& plan, const Options& options, const std::string& output) {
  if (plan.format != Format::Icns) {
    if (MacProfile(options))
      throw UsageError("--profile macos makes macOS icons, and '" + output +
                       "' asks for another kind; name it .icns");
    return;
  }
  if (!options.firstNotForIcns.empty())
    throw UsageError(options.firstNotForIcns + " cannot be given for a macOS icon (.icns), " +
                     "which holds the sizes macOS uses: 16 to 1024, drawn from the whole picture");
}

// The format a single output file's name asks for, checked against --bmp and --method.
Format FormatOfFile(const std::string& output, const Options& options) {
  const std::string extension = LowerExtension(output);
  if (extension == ".ico") {
    if (options.bmp) {
      throw UsageError("--bmp asks for a BMP, but the name '" + output +
                       "' asks for an icon; the name decides, so end it in .bmp, or leave "
                       "out --bmp");
    }
    return Format::Icon;
  }
  if (extension == ".cur") return Format::Cursor;
  if (extension == ".ani") return Format::AnimatedCursor;
  if (extension == ".bmp") {
    if (options.imageList) {
      throw UsageError("--method image-list makes an icon, but the name '" + output +
                       "' asks for a BMP; the name decides, so end it in .ico, or leave out "
                       "--method");
    }
    return Format::Bmp;
  }
  if (extension == ".icns") return Format::Icns;
  if (extension.empty()) return options.bmp ? Format::Bmp : UnnamedIconFormat(options);
  throw UsageError("convert writes icons (.ico), cursors (.cur), animated cursors (.ani), "
                   "macOS icons (.icns) and bitmaps (.bmp), chosen by the name, and '" +
                   output + "' ends in none of these: name it .ico, .cur, .ani, .icns or .bmp");
}

// The pictures the inputs stand for: files as given, folders by the pictures in them, then what
// the lists named (a folder there is refused, not looked into); with --shard, this process's
// share of them.
// `whole` counts the pictures of every share.
std::vector<std::string> ExpandInputs(const Options& options, bool& sawFolder, std::size_t& whole) {
  std::vector<std::string> pictures;
  for (const auto& input : options.inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      pictures.push_back(input);
      continue;
    }
    sawFolder = true;
    const std::vector<std::string> found = PicturesInFolder(input);
    if (found.empty()) {
      Fail(input, "there are no pictures in this folder",
           "none ends in .bmp, .dib, .jpg, .jpeg, .gif, .png, .wmf or .emf");
    }
    pictures.insert(pictures.end(), found.begin(), found.end());
  }
  pictures.insert(pictures.end(), options.listed.begin(), options.listed.end());
  // A picture named twice (by itself and through its folder, say) is converted once; an
  // animated cursor may show one picture in several frames.
  const bool frames = LowerExtension(options.output) == ".ani" && !NamesFolder(options.output);
  std::vector<std::string> unique;
  std::set<fs::path> seen;
  for (const auto& picture : pictures) {
    std::error_code ec;
    if (!seen.insert(fs::weakly_canonical(picture, ec)).second && !frames) {
      PrintNote(picture + ": given more than once; converted once");
      continue;
    }
    ++whole;
    if (!options.shard || InShard(picture, *options.shard)) unique.push_back(picture);
  }
  return unique;
}

// Output names in a folder: the picture's base name, or, where two pictures share one
// (rose.bmp, rose.dib), its whole file name (rose.bmp.ico, rose.dib.ico).
std::vector<Job> NameInFolder(const std::vector<std::string>& pictures, const std::string& folder,
                              const std::string& extension) {
  std::map<std::string, int> baseNames;
  for (const auto& picture : pictures) ++baseNames[fs::path(picture).stem().string()];
  std::vector<Job> jobs;
  std::map<std::string, std::string> taken;  // output -> the picture that writes it
  for (const auto& picture : pictures) {
    const fs::path name = fs::path(picture).filename();
    const std::string stem = name.stem().string();
    const std::string file = (baseNames[stem] > 1 ? name.string() : stem) + extension;
    Job job{picture, (fs::path(folder) / file).string(), {}, {}};
    auto [it, fresh] = taken.emplace(job.output, picture);
    if (!fresh) {
      job.refused = "not converted: '" + it->second + "' is written to '" + job.output +
                    "' already; convert this picture on its own, with its own -o";
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

Plan PlanJobs(const Options& options) {
  if (options.imageList && options.bits && *options.bits != 4) {
    throw UsageError("--method image-list makes 16-colour icons only, not " +
                     options.coloursSpelled);
  }
  bool sawFolder = false;
  std::size_t whole = 0;
  const std::vector<std::string> pictures = ExpandInputs(options, sawFolder, whole);
  Plan plan;
  const std::string& output = options.output;
  // Each share of several pictures goes into the folder the whole would.
  const bool several = whole > 1;
  if (pictures.empty()) {
    // None of the pictures is in this process's share.
    plan.format = options.bmp ? Format::Bmp : UnnamedIconFormat(options);
    if (NamesFolder(output) || several || sawFolder) plan.folder = output;
  } else if (LowerExtension(output) == ".ani" && !NamesFolder(output)) {
    // Every picture is a frame of the one animated cursor.
    plan.format = Format::AnimatedCursor;
    plan.jobs.push_back({pictures.front(), output, {}, pictures});
  } else if (IsStandardOutput(output)) {
    if (pictures.size() != 1) {
      throw UsageError("-o - writes one picture to standard output, and " +
                       std::to_string(pictures.size()) + " were given; give a folder instead");
    }
    plan.format = options.bmp ? Format::Bmp : UnnamedIconFormat(options);
    plan.jobs.push_back({pictures.front(), output, {}, {}});
  } else if (MakesOneIcon(options, pictures.size())) {
    const std::string given = !options.firstWizardOnly.empty() ? options.firstWizardOnly
                              : options.profile                ? "--profile"
                              : !options.sizes.empty()         ? options.sizesSpelled
                              : !options.sources.empty()       ? "--source"
                                                               : "";
    if (!given.empty()) {
      throw UsageError("several pictures make one icon with each picture at its own size, so " +
                       given + " cannot be given; to make an icon of each, give a folder (-o DIR/)");
    }
    plan.oneIcon = true;
    for (const std::string& picture : pictures) plan.jobs.push_back({picture, output, {}, {}});
  } else if (NamesFolder(output) || pictures.size() > 1 || several || sawFolder) {
    std::error_code ec;
    // With several pictures, or a folder of them, OUT is a folder; a name that is, or looks
    // like, a file is a slip.
    if (fs::exists(output, ec) && !fs::is_directory(output, ec)) {
      throw UsageError("the pictures go into a folder, and '" + output +
                       "' is a file; give a folder (made when missing)");
    }
    const std::string extension = LowerExtension(output);
    if (!NamesFolder(output) && (extension == ".ico" || extension == ".bmp" || extension == ".cur" ||
                                  extension == ".icns")) {
      throw UsageError("the pictures go into a folder, and '" + output +
                       "' names a file; give a folder (DIR/ makes it when missing)");
    }
    plan.format = options.bmp ? Format::Bmp : UnnamedIconFormat(options);
    plan.folder = output;
    plan.jobs = NameInFolder(pictures, output, ExtensionOf(plan.format));
  } else {
    plan.format = FormatOfFile(output, options);
    plan.jobs.push_back({pictures.front(), output, {}, {}});
  }
  CheckIcnsOptions(plan, options, output);
  // The image list makes sixteen-colour icons only, and a BMP is never reduced: refuse what
  // would be silently ignored.
  if (options.imageList && plan.format == Format::Bmp) {
    throw UsageError("--method image-list makes icons; it cannot be combined with --bmp");
  }
  if (plan.format == Format::Bmp && !MultiSizeChosenBy(options).empty()) {
    throw UsageError("an icon of several sizes or 32 bits is an icon, and '" + output +
                     "' asks for a BMP; name it .ico");
  }
  // What is no file to read is refused before anything opens it (a pipe would keep the reader
  // waiting). A picture given on the command line that does not exist is left to the loader,
  // which says so in its own words.
  const std::set<std::string> listed(options.listed.begin(), options.listed.end());
  for (Job& job : plan.jobs) {
    if (!job.refused.empty() || (IsStandardInput(job.picture) && !listed.count(job.picture)))
      continue;
    const std::string reason = NotARegularFile(job.picture);
    if (!reason.empty() && (listed.count(job.picture) || reason != "the file does not exist"))
      job.refused = reason;
  }
  return plan;
}

void Write(const Surface& image, Format format, const Options& options, const std::string& path) {
  if (format == Format::Bmp) {
    WriteBmp(image, path);
  } else if (options.imageList) {
    WriteIconImageListMethod(image, path);
  } else {
    WriteIconFirstMethod(image, WizardColours(options), path);
  }
}

// Standard input, read once for the run.
std::span<const std::uint8_t> StandardInputBytes() {
  const FileContents& input = ReadStandardInput();
  if (!input) Fail("standard input", "cannot read it", SystemReason(input.error));
  return input.bytes;
}

// A picture given by name, or "-" for standard input; the format is told from the bytes.
Picture LoadSource(const std::string& picture, const PictureLoadHint& hint) {
  if (IsStandardInput(picture))
    return LoadPictureOrDrawing(StandardInputBytes(), "standard input", hint);
  return LoadPictureOrDrawing(picture, hint);
}

// The multi-size path: every image drawn from the picture at its own size, written whole.
void ConvertMultiSize(const Job& job, const MultiSizeOptions& multiSize) {
  std::vector<std::uint8_t> bytes;
  try {
    const int largest = *std::max_element(multiSize.sizes.begin(), multiSize.sizes.end());
    bytes = BuildMultiSizeIcon(LoadSource(job.picture, {largest, largest}), multiSize)
                .IconFileBytes();
  } catch (const CliFailure&) {
    throw;
  } catch (const std::exception& e) {
    Fail(ShownName(job.picture), e, NotAPictureReason(e));
  }
  WriteOutput(job.output, bytes);
}

// Whether the picture leaves any pixel of the wizard's image less than opaque: a bitmap's alpha,
// or what a drawing leaves uncovered.
bool HasTransparency(const Picture& picture, const RenderRequest& request) {
  if (picture.Bitmap()) {
    const auto alpha = picture.Alpha();
    return std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a < 255; });
  }
  if (!picture.Metafile()) return false;
  const RgbaBitmap drawn = RenderRgba(picture, request.width, request.height, Placement::Stretch);
  for (std::size_t at = 3; at < drawn.pixels.size(); at += 4)
    if (drawn.pixels[at] < 255) return true;
  return false;
}

// The wizard's icon and a BMP have no alpha: transparent pixels come out black. Said once a
// picture, naming what keeps them.
void NoteTransparencyDropped(const std::string& picture, Format format, const Options& options) {
  const std::string keeps =
      format == Format::Bmp ? "an icon output (.ico) keeps it"
                            : "the default icon (convert without " + options.firstWizardOnly +
                                  ") keeps it";
  PrintNote(FailureText(picture, std::string(format == Format::Bmp ? "a BMP" : "the wizard's icon") +
                                     " drops the picture's transparency (its transparent pixels "
                                     "turn black); " + keeps));
}

// A cursor of the picture, or an animated cursor of the job's pictures.
void ConvertCursor(const Job& job, Format format, const Options& options,
                   const MultiSizeOptions& multiSize) {
  std::vector<std::uint8_t> bytes;
  try {
    if (format == Format::Cursor) {
      bytes = IsStandardInput(job.picture)
                  ? BuildCursor(LoadSource(job.picture, {}), multiSize, options.hotspot)
                  : BuildCursor(job.picture, multiSize, options.hotspot);
    } else {
      std::vector<FramePicture> frames;
      for (const std::string& frame : job.frames) {
        if (IsStandardInput(frame)) {
          frames.push_back({"standard input", StandardInputBytes()});
        } else {
          frames.push_back({frame, std::nullopt});
        }
      }
      bytes = BuildAnimatedCursor(frames, multiSize, options.hotspot, options.rate);
    }
  } catch (const ConvertError& e) {
    Fail(job.output, e);
  } catch (const std::exception& e) {
    Fail(ShownName(job.picture), e, NotAPictureReason(e));
  }
  WriteOutput(job.output, bytes);
}

void ConvertIcns(const Job& job, const Options& options) {
  std::vector<std::uint8_t> bytes;
  try {
    const Placement placement = options.placement.value_or(Placement::Fit);
    bytes = IsStandardInput(job.picture) ? BuildIcnsFile(LoadSource(job.picture, {}), placement)
                                         : BuildIcnsFile(job.picture, placement);
  } catch (const std::exception& e) {
    Fail(ShownName(job.picture), e,
         LowerExtension(job.picture) == ".svg" ? std::string() : NotAPictureReason(e));
  }
  WriteOutput(job.output, bytes);
}

void ConvertOne(const Job& job, Format format, const Options& options,
                const MultiSizeOptions& multiSize) {
  if (!job.refused.empty()) Fail(job.picture, job.refused);
  if (format == Format::Icns) {
    ConvertIcns(job, options);
    return;
  }
  if (format == Format::Cursor || format == Format::AnimatedCursor) {
    ConvertCursor(job, format, options, multiSize);
    return;
  }
  if (options.multiSize) {
    ConvertMultiSize(job, multiSize);
    return;
  }
  RenderRequest request;
  request.width = options.size;
  request.height = options.size;
  if (options.crop) {
    request.mode = RenderMode::Crop;
    request.cropLeft = options.cropLeft;
    request.cropTop = options.cropTop;
  }
  Surface image;
  try {
    const Picture picture = LoadSource(job.picture, LoadHintFor(request));
    image = RenderPicture(picture, request);
    if (HasTransparency(picture, request))
      NoteTransparencyDropped(ShownName(job.picture), format, options);
  } catch (const CliFailure&) {
    throw;
  } catch (const std::exception& e) {
    Fail(ShownName(job.picture), e, NotAPictureReason(e));
  }
  try {
    if (IsStandardOutput(job.output)) {
      WriteStandardOutputThrough(
          ExtensionOf(format),
          [&](const std::string& path) { Write(image, format, options, path); });
    } else {
      Write(image, format, options, job.output);
    }
  } catch (const CliFailure&) {
    throw;
  } catch (const std::exception& e) {
    // Worded as every other writer's failure, with the system's reason the error carries.
    FailWriting(IsStandardOutput(job.output) ? "standard output" : job.output, e);
  }
}

// Each picture an image of one icon, at its own size: the longer side of the picture (256 at
// most), a picture that is not square fitted into that square.
int ConvertIntoOneIcon(const std::vector<Job>& jobs, const MultiSizeOptions& multiSize,
                       const std::string& output) {
  struct Drawn {
    std::string picture;
    int side;
    Picture loaded;
  };
  std::vector<Drawn> drawn;
  for (const Job& job : jobs) {
    if (!job.refused.empty()) Fail(ShownName(job.picture), job.refused);
    Picture picture;
    try {
      picture = LoadSource(job.picture, {});
    } catch (const CliFailure&) {
      throw;
    } catch (const std::exception& e) {
      Fail(ShownName(job.picture), e, NotAPictureReason(e));
    }
    const int side = std::clamp(std::max(picture.PixelWidth(), picture.PixelHeight()), 1,
                                kMaxIconImageSide);
    for (const Drawn& earlier : drawn) {
      if (earlier.side == side) {
        throw UsageError(ShownName(earlier.picture) + " and " + ShownName(job.picture) +
                         " both make a " + std::to_string(side) + " x " + std::to_string(side) +
                         " image at " + std::to_string(multiSize.bitCounts.front()) +
                         " bits, and an icon holds one image of each size and depth");
      }
    }
    drawn.push_back({job.picture, side, std::move(picture)});
  }
  cFileIcon icon;
  for (Drawn& d : drawn) {
    MultiSizeOptions one = multiSize;
    one.sizes = {d.side};
    try {
      const cFileIcon made = BuildMultiSizeIcon(std::move(d.loaded), one);
      for (std::int32_t n = 1; n <= made.ImageCount(); ++n) {
        const auto block = made.ImageData(n);
        icon.AddImageBlock(d.side, d.side, made.DirEntry(n).wBitCount,
                           std::vector<std::uint8_t>(block.begin(), block.end()));
      }
    } catch (const std::exception& e) {
      Fail(ShownName(d.picture), e);
    }
  }
  WriteOutput(output, icon.IconFileBytes());
  return 0;
}

// Drawing a metafile's text goes through Qt's fonts, which need a GUI application; it runs on the
// offscreen platform, since nothing is shown. Raster pictures need none, so the common case does
// not pay for starting one.
std::unique_ptr<QGuiApplication> GuiForMetafiles(const std::vector<Job>& jobs) {
  const auto raster = [](const std::string& picture) {
    const std::string extension = LowerExtension(picture);
    return !extension.empty() && IsBitmapExtension(std::string_view(extension).substr(1));
  };
  const bool allRaster = std::all_of(jobs.begin(), jobs.end(), [&](const Job& job) {
    return raster(job.picture) && std::all_of(job.frames.begin(), job.frames.end(), raster);
  });
  if (allRaster) return nullptr;
  return StartOffscreenGui();
}

int RunConvert(std::span<const std::string> args) {
  Options options = ParseOptions(args);
  const Plan plan = PlanJobs(options);
  if (plan.format == Format::Bmp) ChooseWizardIcon(options);
  if (IsStandardOutput(options.output)) {
    RefuseTerminal(plan.format == Format::Bmp ? "BMP data" : "icon data");
  }
  MultiSizeOptions multiSize = MultiSizeFrom(options);
  if (options.multiSize && options.palette == PaletteChoice::File) {
    // One palette for every picture: read once, and named when it cannot be.
    auto palette = std::make_shared<cPalette>();
    LoadPaletteFile(*palette, options.paletteFile);
    if (palette->Count() == 0) {
      Fail(options.paletteFile,
           "the palette holds no colour lines (three numbers 0 to 255, one space apart)");
    }
    multiSize.paletteFile = std::move(palette);
  }
  if (!plan.folder.empty()) {
    MakeFolder(plan.folder);
    // Said once, before any work, instead of once for every picture.
    if (const std::string reason = FolderNotWritableReason(plan.folder); !reason.empty())
      Fail(plan.folder, "cannot write into this folder", reason);
    if (options.skipExisting) RemoveAbandonedStagingFiles(plan.folder);
  }
  const auto gui = GuiForMetafiles(plan.jobs);
  if (plan.oneIcon) return ConvertIntoOneIcon(plan.jobs, multiSize, options.output);

  const std::size_t total = plan.jobs.size();
  const bool showProgress = total > kQuietPictureCount && CurrentVerbosity() != Verbosity::kQuiet;
  // A few pictures go one after another; a batch takes the jobs asked for, each its own picture.
  const std::size_t workers =
      showProgress ? std::min(total, static_cast<std::size_t>(options.jobs)) : 1;
  std::optional<BatchProgress> progress;
  if (showProgress) {
    progress.emplace(total, STDERR_FILENO, ::isatty(STDERR_FILENO) == 1);
  }
  std::atomic<std::size_t> next{0}, failed{0};
  std::mutex jsonLock;
  const auto work = [&] {
    for (std::size_t n; (n = next++) < total;) {
      const Job& job = plan.jobs[n];
      const auto start = std::chrono::steady_clock::now();
      std::string failure;
      // Outputs appear whole or not at all, so one that is there and complete is done.
      const bool skipped = options.skipExisting && job.refused.empty() &&
                           !IsStandardOutput(job.output) && IsCompleteOutput(job.output);
      try {
        if (!skipped) ConvertOne(job, plan.format, options, multiSize);
      } catch (const CliFailure& e) {
        failure = e.what();
      } catch (const std::exception& e) {
        failure = FailureText(job.picture, e);
      }
      // One bad picture does not stop the others; the exit status tells that one failed.
      if (!failure.empty()) ++failed;
      if (options.json) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const std::string line =
            JsonLine({job.picture, job.output,
                      !failure.empty() ? "failed" : skipped ? "skipped" : "converted", failure,
                      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()}) +
            "\n";
        const std::lock_guard lock(jsonLock);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      }
      if (progress) {
        progress->Done(job.picture, failure);
      } else if (!failure.empty()) {
        PrintMessage(failure);
      }
    }
  };
  if (workers == 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
  }
  if (progress) progress->Finish();

  if (failed == 0) return 0;
  if (total > 1) {
    PrintMessage(std::to_string(failed.load()) + " of " + std::to_string(total) +
                 " pictures were not converted");
  }
  return 1;
}

// The help, with each profile's sizes and depths as the profiles themselves give them. One line
// a paragraph: the help is wrapped to the terminal when shown.
std::string ConvertUsage() {
  std::string text =
      "brennixico-cli convert PICTURE|FOLDER|-... -o OUT [-s SIZE[,SIZE...]] [-c DEPTH] "
      "[--profile NAME] [--source SIZE=PICTURE] [--fit|--stretch] [--alpha-threshold N] "
      "[--png all|256|none] [--palette halftone|standard|adaptive|FILE.pal] "
      "[--dither none|floyd-steinberg] [--hotspot X,Y] [--rate N] [--wizard] [--crop X,Y] [--method image-list] [--bmp] "
      "[-j N] [--files-from LIST [-0]] [--shard K/N] [--skip-existing] [--json]\n"
      "\n"
      "Makes an icon of the sizes today's Windows shows, each image drawn from the picture at its "
      "own size and keeping its transparency (a PNG's alpha, a GIF's transparent colour, what a "
      "WMF, EMF or SVG drawing leaves empty): " +
      DescribeProfile(*FindIconProfile(kDefaultProfile)) +
      ". A picture that is not square is kept in proportion and padded with transparency. - reads "
      "the picture from standard input.\n"
      "\n"
      "  -o, --output OUT   the file to write; its name chooses the kind: .ico an icon, .cur a "
      "cursor, .ani an animated cursor (every PICTURE one frame), .icns a macOS icon (PNG of every size with the @2x "
      "entries, and is32/il32 with masks for 16 and 32), .bmp a BMP "
      "of the wizard's rendering (a name without extension: an icon, a BMP with --bmp, a macOS "
      "icon with --profile macos). - "
      "writes to standard output (not to a terminal). A folder (an existing one, or DIR/) "
      "receives each picture under its base name with .ico (.bmp with --bmp)\n"
      "  -s, --size N[,N...]  the icon's sizes, 1 to 256 pixels each (one size, or a list such as "
      "16,32,48)\n"
      "  -c, --colours N    the depth of every image: 2, 16 or 256 colours, chosen from the "
      "picture with transparency kept in the mask; or 1, 4, 8, 24 or 32 bits (32, the default: "
      "true colour with alpha); also --colors\n"
      "  --profile NAME     a set of sizes and depths; -s and -c given as well replace its sizes "
      "or depths:\n";
  for (const IconProfile& profile : IconProfiles()) {
    const std::string name(profile.name);
    text += "      " + name + std::string(9 - name.size(), ' ') +
            DescribeProfile(profile) + "\n";
  }
  text +=
      "  --source SIZE=PICTURE  draw that size from another picture (a hand-drawn 16 x 16, "
      "say)\n"
      "  --fit              keep the picture's proportions, padding with transparency (the "
      "default)\n"
      "  --stretch          stretch the picture to the square\n"
      "  --alpha-threshold N  alpha below N (default 128) is transparent in the mask that readers "
      "without alpha use, and in 2-, 16- and 256-colour images\n"
      "  --png all|256|none  which 32-bit images are stored PNG-compressed (default 256: the "
      "256-pixel ones)\n"
      "  --palette P        the colours of 2-, 16- and 256-colour images: adaptive (chosen from "
      "the picture; the default), halftone (the wizard's), standard (black and white; the "
      "standard sixteen), or a JASC palette file\n"
      "  --dither D         none (default) or floyd-steinberg\n"
      "  -j, --jobs N       convert N pictures at a time (default: one for each processor)\n"
      "\n"
      "The wizard's icon:\n"
      "  --wizard           make the icon the BrennixICO wizard makes: one image of 16, 32 or 48 "
      "pixels (-s, default 32) in 2, 16 or 256 colours of the halftone palette or 24-bit colour "
      "(-c, default 256), the whole picture stretched into the square, every pixel of exactly "
      "RGB(150,150,150) transparent and no other transparency (transparent pixels turn black, and "
      "a line on standard error says so). Its bytes are those the wizard writes. --crop, "
      "--method, --bmp and an output named .bmp make this icon too, and cannot be given with "
      "--profile, --source, --fit, --alpha-threshold, --png, --palette or --dither\n"
      "  --crop X,Y         cut the icon-sized piece at X,Y (source pixels) out of the picture at "
      "its natural size instead of stretching the whole picture\n"
      "  --method image-list  make the icon with the sixteen standard colours (16 colours only)\n"
      "  --bmp              write a BMP of the rendered picture, unreduced, where the name does "
      "not choose (a folder, -, a name without extension)\n"
      "\n"
      "Cursors (.cur) and animated cursors (.ani) are made as the modern icon is, and take the "
      "same options; their sizes are 32, 48 and 64 unless -s or --profile says otherwise:\n"
      "  --hotspot X,Y      the pixel that points, from the top left of the largest image "
      "(default 0,0); each smaller image gets it scaled and rounded\n"
      "  --rate N           jiffies (1/60 s) each frame of an animated cursor is shown (default "
      "10; an animated GIF keeps its own delays, rounded to jiffies, unless --rate is given). One "
      "animated GIF gives one frame for each of its frames; several pictures give one frame each, "
      "in the order given\n"
      "\n"
      "Several pictures:\n"
      "With OUT an icon file (a name ending in .ico that is no folder), several pictures make one "
      "icon, each picture drawn at its own size (its longer side; a picture that is not square is "
      "fitted into that square, padded with transparency), as icons are usually put together "
      "from hand-drawn sizes. Two pictures of the same size and depth are refused.\n"
      "With OUT a folder, each picture becomes an icon of its own there. A FOLDER given as input "
      "stands for the pictures in it (.bmp .dib .jpg .jpeg .gif .png .wmf .emf .svg), not those "
      "in its subfolders. Two pictures with the same base name (rose.bmp, rose.dib) are written "
      "as rose.bmp.ico and rose.dib.ico. One that fails is reported and the others are still "
      "converted; the exit status is then 1. An output folder that cannot be written is refused "
      "before any work. More than three pictures show how far the run has come on standard "
      "error: a bar with the rate and the time left on a terminal, else a line "
      "\"[N/TOTAL] PICTURE\" as each picture is done (not with -q).\n"
      "\n"
      "Large collections:\n"
      "  --files-from LIST  convert the pictures LIST names, one path a line (- reads standard "
      "input); a folder, a missing file, a pipe or a device there fails on its own and the rest "
      "go on\n"
      "  -0, --null         LIST's paths are separated by NUL bytes (find -print0)\n"
      "  --shard K/N        convert only share K of N (K from 0 to N-1): N runs with the same "
      "pictures, on any machines, convert each exactly once. The share follows the picture's name "
      "alone, never the order of the list\n"
      "  --skip-existing    leave out a picture whose output is there and complete: run the same "
      "command again after it was stopped or killed, and it converts only what is missing. "
      "Outputs appear whole or not at all (written beside, then renamed), and one cut short by a "
      "power loss is made again\n"
      "  --json             one line of JSON a picture on standard output: {\"input\", "
      "\"output\", \"status\": converted|skipped|failed, \"error\": text or null, "
      "\"milliseconds\"}";
  return text;
}
const std::string kConvertUsage = ConvertUsage();

const CommandRegistration reg{CliCommand{
    "convert",
    "make icons from pictures (PNG, SVG, JPEG, GIF, BMP, WMF, EMF)",
    kConvertUsage,
    &RunConvert,
    20,
    "brennixico-cli convert logo.png -o logo.ico",
    kConvertKnown,
}};

}  // namespace
