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

// The wizard's sizes; any other, several sizes, 32 bits or any multi-size option makes the icon
// by the multi-size path, and without them the command writes exactly the wizard's icon.
constexpr int kWizardSizes[] = {16, 32, 48};

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  int size = 32;
  std::optional<int> colours;
  std::string coloursSpelled;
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

  // Multi-size icons.
  bool multiSize = false;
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

  // The first option given that only one conversion takes, as written, for refusals.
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
    // 16, 32 or 48 alone is the wizard's icon; other sizes choose the multi-size icon.
    {{"size", 's', true},
     Use::Either,
     [](const GivenOption& o, Options& options) {
       options.sizes = ParseSizes(o.value, o.spelled);
       options.sizesSpelled = o.spelled + " " + o.value;
     }},
    // 32 chooses the multi-size icon.
    {{"colours", 'c', true, "colors"},
     Use::Either,
     [](const GivenOption& o, Options& options) {
       options.colours =
           ParseChoice(o.value, {2, 16, 256, 24, 32}, o.spelled, "(24 true colour, 32 with alpha)");
       options.coloursSpelled = o.spelled;
     }},
    // The wizard's icon is stretched already.
    {{"stretch", 0, false},
     Use::Either,
     [](const GivenOption&, Options& options) { Place(Placement::Stretch, options); }},
    {{"crop", 0, true},
     Use::WizardIcon,
     [](const GivenOption& o, Options& options) { ParseCrop(o.value, options); }},
    {{"method", 0, true},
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
    {{"profile", 0, true},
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
    {{"png", 0, true},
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
    {{"dither", 0, true},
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

// The colour counts the command takes, as bits a pixel.
int BitsForColours(int colours) {
  switch (colours) {
    case 2:
      return 1;
    case 16:
      return 4;
    case 256:
      return 8;
    default:
      return colours;  // 24 and 32 are bits already
  }
}

MultiSizeOptions MultiSizeFrom(const Options& options) {
  MultiSizeOptions m;
  if (options.profile) {
    m.sizes = options.profile->sizes;
    m.bitCounts = options.profile->bitCounts;
    m.png = options.profile->png;
  }
  // A cursor's sizes are the standard cursor's and its larger ones for high resolutions.
  else if (NamesCursor(options.output)) m.sizes = kDefaultCursorSizes;
  if (!options.sizes.empty()) m.sizes = options.sizes;
  if (options.colours) m.bitCounts = {BitsForColours(*options.colours)};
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
  if (options.colours == 32) return options.coloursSpelled + " 32";
  return {};
}

// Settles which conversion makes the icon and checks the multi-size options against each other.
void SettleMultiSize(Options& options) {
  const std::string chosenBy = MultiSizeChosenBy(options);
  options.multiSize = !chosenBy.empty();
  if (!options.multiSize) {
    if (!options.sizes.empty()) options.size = options.sizes.front();
    return;
  }
  if (!options.firstWizardOnly.empty()) {
    throw UsageError(chosenBy + " makes an icon of several sizes or 32 bits, each image drawn " +
                     "from the whole picture; " + options.firstWizardOnly +
                     " is for the wizard's one-image icon and cannot be given with it");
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

Options ParseOptions(std::span<const std::string> args) {
  std::vector<KnownOption> known;
  for (const ConvertOption& option : kConvertOptions) known.push_back(option.known);
  const ParsedArgs parsed = ParseArgs(args, known);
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
};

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
      PrintMessage(picture + ": given more than once; converted once");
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
  if (options.imageList && options.colours && *options.colours != 16) {
    throw UsageError("--method image-list makes 16-colour icons only, not " +
                     options.coloursSpelled + " " + std::to_string(*options.colours));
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
  if (options.multiSize && plan.format == Format::Bmp) {
    throw UsageError("an icon of several sizes or 32 bits is an icon, and '" + output +
                     "' asks for a BMP; name it .ico");
  }
  // What is no file to read is refused before anything opens it (a pipe would keep the reader
  // waiting). A picture given on the command line that does not exist is left to the loader,
  // which says so in its own words.
  const std::set<std::string> listed(options.listed.begin(), options.listed.end());
  for (Job& job : plan.jobs) {
    if (!job.refused.empty()) continue;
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
    WriteIconFirstMethod(image, options.colours.value_or(256), path);
  }
}

// The multi-size path: every image drawn from the picture at its own size, written whole.
void ConvertMultiSize(const Job& job, const MultiSizeOptions& multiSize) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = BuildMultiSizeIcon(job.picture, multiSize).IconFileBytes();
  } catch (const std::exception& e) {
    // An SVG drawing is a picture here; the loader has said what is wrong with it.
    Fail(job.picture, e,
         LowerExtension(job.picture) == ".svg" ? std::string() : NotAPictureReason(e));
  }
  WriteOutput(job.output, bytes);
}

// A cursor of the picture, or an animated cursor of the job's pictures.
void ConvertCursor(const Job& job, Format format, const Options& options,
                   const MultiSizeOptions& multiSize) {
  std::vector<std::uint8_t> bytes;
  try {
    if (format == Format::Cursor) {
      bytes = BuildCursor(job.picture, multiSize, options.hotspot);
    } else {
      bytes = BuildAnimatedCursor(job.frames, multiSize, options.hotspot, options.rate);
    }
  } catch (const ConvertError& e) {
    Fail(job.output, e);
  } catch (const std::exception& e) {
    Fail(job.picture, e, NotAPictureReason(e));
  }
  WriteOutput(job.output, bytes);
}

void ConvertIcns(const Job& job, const Options& options) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = BuildIcnsFile(job.picture, options.placement.value_or(Placement::Fit));
  } catch (const std::exception& e) {
    Fail(job.picture, e,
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
    image = RenderPictureFile(job.picture, request);
  } catch (const std::exception& e) {
    Fail(job.picture, e, NotAPictureReason(e));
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
    if (IsStandardOutput(job.output)) Fail("standard output", e);
    // The error carries the system's reason when a system call failed.
    Fail(job.output, e);
  }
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
  const Options options = ParseOptions(args);
  const Plan plan = PlanJobs(options);
  if (IsStandardOutput(options.output)) {
    RefuseTerminal(plan.format == Format::Bmp ? "BMP data" : "icon data");
  }
  MultiSizeOptions multiSize = MultiSizeFrom(options);
  if (options.multiSize && options.palette == PaletteChoice::File) {
    // One palette for every picture: read once, and named when it cannot be.
    auto palette = std::make_shared<cPalette>();
    try {
      palette->LoadFromJASCFile(options.paletteFile);
    } catch (const std::exception& e) {
      Fail(options.paletteFile, e);
    }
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

  const std::size_t total = plan.jobs.size();
  const bool showProgress = total > kQuietPictureCount;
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

// The help, with each profile's sizes and depths as the profiles themselves give them.
std::string ConvertUsage() {
  std::string text =
      "brennixico-cli convert PICTURE|FOLDER... -o OUT [-s SIZE[,SIZE...]] [-c 2|16|256|24|32]\n"
      "                       [--crop X,Y] [--method image-list] [--bmp] [-j N]\n"
      "                       [--profile windows|classic|favicon|macos] [--source SIZE=PICTURE]\n"
      "                       [--fit|--stretch] [--alpha-threshold N] [--png all|256|none]\n"
      "                       [--palette halftone|standard|adaptive|FILE.pal]\n"
      "                       [--dither none|floyd-steinberg] [--hotspot X,Y] [--rate N]\n"
      "                       [--files-from LIST [-0]] [--shard K/N] [--skip-existing] [--json]\n"
      "\n"
      "  -o, --output OUT\n"
      "                  the file to write; its name chooses the kind: .ico an icon, .cur a\n"
      "                  cursor, .ani an animated cursor (every PICTURE one frame), .icns a\n"
      "                  macOS icon (PNG of every size with the @2x entries, and is32/il32\n"
      "                  with masks for 16 and 32), .bmp a BMP (a name without extension: an\n"
      "                  icon, a BMP with --bmp, a macOS icon with --profile macos).\n"
      "                  - writes to standard output (not to a terminal).\n"
      "                  A folder (an existing one, or DIR/) receives each picture under its\n"
      "                  base name with .ico (.bmp with --bmp); with several pictures OUT is\n"
      "                  always a folder, made when missing\n"
      "  -s, --size N    icon width and height in pixels: 16, 32 or 48 (default 32); any of\n"
      "                  1 to 256, or a list (16,24,32,48,256), makes an icon of several sizes\n"
      "  -c, --colours N 2, 16 or 256 colours of the halftone palette, or 24 for true colour\n"
      "                  (default 256; 16 with --method image-list); also --colors.\n"
      "                  32: true colour with the picture's own transparency\n"
      "  --crop X,Y      cut the icon-sized piece at X,Y (source pixels) out of the picture at\n"
      "                  its natural size instead of stretching the whole picture\n"
      "  --method image-list\n"
      "                  make the icon with the sixteen standard colours (16 colours only)\n"
      "  --bmp           write a BMP of the rendered picture, unreduced, where the name does\n"
      "                  not choose (a folder, -, a name without extension)\n"
      "  -j, --jobs N    convert N pictures at a time (default: one for each processor)\n"
      "\n"
      "Large collections:\n"
      "  --files-from LIST\n"
      "                  convert the pictures LIST names, one path a line (- reads standard\n"
      "                  input); a folder, a missing file, a pipe or a device there fails on its\n"
      "                  own and the rest go on\n"
      "  -0, --null      LIST's paths are separated by NUL bytes (find -print0)\n"
      "  --shard K/N     convert only share K of N (K from 0 to N-1): N runs with the same\n"
      "                  pictures, on any machines, convert each exactly once. The share follows\n"
      "                  the picture's name alone, never the order of the list\n"
      "  --skip-existing leave out a picture whose output is there and complete: run the same\n"
      "                  command again after it was stopped or killed, and it converts only what\n"
      "                  is missing. Outputs appear whole or not at all (written beside, then\n"
      "                  renamed), and one cut short by a power loss is made again\n"
      "  --json          one line of JSON a picture on standard output: {\"input\", \"output\",\n"
      "                  \"status\": converted|skipped|failed, \"error\": text or null,\n"
      "                  \"milliseconds\"}\n"
      "\n"
      "Icons of several sizes, drawn from the picture at each size and keeping its transparency\n"
      "(a PNG's alpha, a GIF's transparent colour, what a WMF, EMF or SVG leaves empty):\n"
      "  --profile NAME  a set of sizes and depths:\n";
  for (const IconProfile& profile : IconProfiles()) {
    const std::string name(profile.name);
    text += "                    " + name + std::string(9 - name.size(), ' ') +
            DescribeProfile(profile) + "\n";
  }
  text +=
      "                  -s and -c given as well replace the profile's sizes or depths\n"
      "  --source SIZE=PICTURE\n"
      "                  draw that size from another picture (a hand-drawn 16 x 16, say)\n"
      "  --fit           keep the picture's proportions, padding with transparency (default)\n"
      "  --stretch       stretch the picture to the square, as the wizard does\n"
      "  --alpha-threshold N\n"
      "                  alpha below N (default 128) is transparent in the mask that readers\n"
      "                  without alpha use, and in 2-, 16- and 256-colour images\n"
      "  --png all|256|none\n"
      "                  which 32-bit images are stored PNG-compressed (default 256: the\n"
      "                  256-pixel ones)\n"
      "  --palette P     the colours of 2-, 16- and 256-colour images: halftone (the wizard's),\n"
      "                  standard (black and white; the standard sixteen), adaptive (chosen\n"
      "                  from the picture; the default), or a JASC palette file\n"
      "  --dither D      none (default) or floyd-steinberg\n"
      "Any of these, a size other than 16, 32 or 48, several sizes or -c 32 make such an\n"
      "icon; it cannot take --crop, --method or BMP output. SVG pictures are read too.\n"
      "\n"
      "Cursors (.cur) and animated cursors (.ani) are made as those icons are, and take the same\n"
      "options; their sizes are 32, 48 and 64 unless -s or --profile says otherwise:\n"
      "  --hotspot X,Y   the pixel that points, from the top left of the largest image\n"
      "                  (default 0,0); each smaller image gets it scaled and rounded\n"
      "  --rate N        jiffies (1/60 s) each frame of an animated cursor is shown (default\n"
      "                  10; an animated GIF keeps its own delays, rounded to jiffies, unless\n"
      "                  --rate is given). One animated GIF gives one frame for each of its\n"
      "                  frames; several pictures give one frame each, in the order given\n"
      "\n"
      "A FOLDER stands for the pictures in it (.bmp .dib .jpg .jpeg .gif .png .wmf .emf), not\n"
      "those in its subfolders. Two pictures with the same base name (rose.bmp, rose.dib) are\n"
      "written as rose.bmp.ico and rose.dib.ico. Pixels of exactly RGB(150,150,150) become\n"
      "transparent in the wizard's icons. With several pictures, one that fails is reported\n"
      "and the others are still converted; the exit status is then 1 (2 for a wrong command\n"
      "line). An output folder that cannot be written is refused before any work. More than\n"
      "three pictures show how far the run has come on standard error: a bar with the rate and\n"
      "the time left on a terminal, else a line \"[N/TOTAL] PICTURE\" as each picture is done.";
  return text;
}
const std::string kConvertUsage = ConvertUsage();

const CommandRegistration reg{CliCommand{
    "convert",
    "convert pictures (BMP, DIB, JPEG, GIF, PNG, WMF, EMF, SVG) into icons or icon-sized BMPs",
    kConvertUsage,
    &RunConvert,
    20,
    "brennixico-cli convert logo.png -o logo.ico --profile windows",
}};

}  // namespace
