// brennixico-cli convert: render pictures into icon-sized images and write them as ICO or BMP,
// the same conversion the wizard makes.
#include <QGuiApplication>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "convert/convert.h"
#include "platform/error.h"

namespace {

namespace fs = std::filesystem;

// Beyond this many pictures a line per picture tells the user how far the run is.
constexpr std::size_t kQuietPictureCount = 3;
// Crop positions are source pixels; larger values than any loadable picture are pointless.
constexpr int kMaxCropPosition = 1'000'000;

enum class Format { Icon, Bmp };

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
};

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

Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, {{"output", 'o', true},
                                             {"size", 's', true},
                                             {"colours", 'c', true, "colors"},
                                             {"crop", 0, true},
                                             {"method", 0, true},
                                             {"bmp", 0, false}});
  Options options;
  options.inputs = parsed.operands;
  for (const auto& o : parsed.options) {
    if (o.name == "output") {
      options.output = o.value;
    } else if (o.name == "size") {
      options.size = ParseChoice(o.value, {16, 32, 48}, o.spelled);
    } else if (o.name == "colours") {
      options.colours = ParseChoice(o.value, {2, 16, 256, 24}, o.spelled, "(true colour)");
      options.coloursSpelled = o.spelled;
    } else if (o.name == "crop") {
      ParseCrop(o.value, options);
    } else if (o.name == "method") {
      if (o.value != "image-list") {
        throw UsageError("--method knows only 'image-list', not '" + o.value + "'");
      }
      options.imageList = true;
    } else {
      options.bmp = true;
    }
  }
  if (options.inputs.empty()) throw UsageError("no PICTURE given");
  if (options.output.empty()) throw UsageError("no output given (-o OUT)");
  return options;
}

// One picture and where it goes; `refused` says why it cannot go there.
struct Job {
  std::string picture;
  std::string output;
  std::string refused;
};

struct Plan {
  Format format = Format::Icon;
  std::string folder;  // the folder the outputs go into, or "" for a single output
  std::vector<Job> jobs;
};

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
  if (extension == ".bmp") {
    if (options.imageList) {
      throw UsageError("--method image-list makes an icon, but the name '" + output +
                       "' asks for a BMP; the name decides, so end it in .ico, or leave out "
                       "--method");
    }
    return Format::Bmp;
  }
  if (extension.empty()) return options.bmp ? Format::Bmp : Format::Icon;
  throw UsageError("convert writes icons (.ico) and bitmaps (.bmp), chosen by the name, and '" +
                   output + "' ends in neither: name it .ico or .bmp");
}

// The pictures the inputs stand for: files as given, folders by the pictures in them.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, bool& sawFolder) {
  std::vector<std::string> pictures;
  for (const auto& input : inputs) {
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
  // A picture named twice (by itself and through its folder, say) is converted once.
  std::vector<std::string> unique;
  std::vector<fs::path> seen;
  for (const auto& picture : pictures) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(picture, ec);
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) {
      PrintMessage(picture + ": given more than once; converted once");
      continue;
    }
    seen.push_back(canonical);
    unique.push_back(picture);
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
    Job job{picture, (fs::path(folder) / file).string(), {}};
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
  const std::vector<std::string> pictures = ExpandInputs(options.inputs, sawFolder);
  Plan plan;
  const std::string& output = options.output;
  if (IsStandardOutput(output)) {
    if (pictures.size() != 1) {
      throw UsageError("-o - writes one picture to standard output, and " +
                       std::to_string(pictures.size()) + " were given; give a folder instead");
    }
    plan.format = options.bmp ? Format::Bmp : Format::Icon;
    plan.jobs.push_back({pictures.front(), output, {}});
  } else if (NamesFolder(output) || pictures.size() > 1 || sawFolder) {
    std::error_code ec;
    // With several pictures, or a folder of them, OUT is a folder; a name that is, or looks
    // like, a file is a slip.
    if (fs::exists(output, ec) && !fs::is_directory(output, ec)) {
      throw UsageError("the pictures go into a folder, and '" + output +
                       "' is a file; give a folder (made when missing)");
    }
    const std::string extension = LowerExtension(output);
    if (!NamesFolder(output) && (extension == ".ico" || extension == ".bmp")) {
      throw UsageError("the pictures go into a folder, and '" + output +
                       "' names a file; give a folder (DIR/ makes it when missing)");
    }
    plan.format = options.bmp ? Format::Bmp : Format::Icon;
    plan.folder = output;
    plan.jobs = NameInFolder(pictures, output, plan.format == Format::Bmp ? ".bmp" : ".ico");
  } else {
    plan.format = FormatOfFile(output, options);
    plan.jobs.push_back({pictures.front(), output, {}});
  }
  // The image list makes sixteen-colour icons only, and a BMP is never reduced: refuse what
  // would be silently ignored.
  if (options.imageList && plan.format == Format::Bmp) {
    throw UsageError("--method image-list makes icons; it cannot be combined with --bmp");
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

void ConvertOne(const Job& job, Format format, const Options& options) {
  if (!job.refused.empty()) Fail(job.picture, job.refused);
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
    const LibraryOutputCatcher catcher;
    image = RenderPictureFile(job.picture, request);
  } catch (const std::exception& e) {
    Fail(job.picture, e, NotAPictureReason(job.picture));
  }
  try {
    if (IsStandardOutput(job.output)) {
      WriteStandardOutputThrough(
          format == Format::Bmp ? ".bmp" : ".ico",
          [&](const std::string& path) { Write(image, format, options, path); });
    } else {
      Write(image, format, options, job.output);
    }
  } catch (const CliFailure&) {
    throw;
  } catch (const std::exception& e) {
    if (IsStandardOutput(job.output)) Fail("standard output", e);
    // The icon class says only that it could not write; the system says why.
    const bool classError = dynamic_cast<const ClassError*>(&e) != nullptr;
    Fail(job.output, e, classError ? WriteFailureReason(job.output) : std::string());
  }
}

// Drawing a metafile's text goes through Qt's fonts, which need a GUI application; it runs on the
// offscreen platform, since nothing is shown. Raster pictures need none, so the common case does
// not pay for starting one.
std::unique_ptr<QGuiApplication> GuiForMetafiles(const std::vector<Job>& jobs) {
  const bool allRaster = std::all_of(jobs.begin(), jobs.end(), [](const Job& job) {
    const std::string extension = LowerExtension(job.picture);
    return extension != ".wmf" && extension != ".emf" && HasPictureExtension(job.picture);
  });
  if (allRaster || QGuiApplication::instance()) return nullptr;
  static int argc = 3;
  static char name[] = "brennixico-cli", platformOption[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

int RunConvert(std::span<const std::string> args) {
  const Options options = ParseOptions(args);
  const Plan plan = PlanJobs(options);
  if (IsStandardOutput(options.output)) {
    RefuseTerminal(plan.format == Format::Bmp ? "BMP data" : "icon data");
  }
  if (!plan.folder.empty()) MakeFolder(plan.folder);
  const auto gui = GuiForMetafiles(plan.jobs);

  const std::size_t total = plan.jobs.size();
  const bool showProgress = total > kQuietPictureCount;
  std::size_t failed = 0;
  for (std::size_t n = 0; n < total; ++n) {
    const Job& job = plan.jobs[n];
    if (showProgress) std::cerr << "[" << n + 1 << "/" << total << "] " << job.picture << "\n";
    ForgetLibraryMessages();
    try {
      ConvertOne(job, plan.format, options);
    } catch (const CliFailure& e) {
      // One bad picture does not stop the others; the exit status tells that one failed.
      ++failed;
      PrintMessage(e.what());
    }
  }
  if (failed == 0) return 0;
  if (total > 1) {
    PrintMessage(std::to_string(failed) + " of " + std::to_string(total) +
                 " pictures were not converted");
  }
  return 1;
}

const CommandRegistration reg{CliCommand{
    "convert",
    "convert pictures (BMP, DIB, JPEG, GIF, PNG, WMF, EMF) into icons or icon-sized BMPs",
    "brennixico-cli convert PICTURE|FOLDER... -o OUT [-s 16|32|48] [-c 2|16|256|24]\n"
    "                       [--crop X,Y] [--method image-list] [--bmp]\n"
    "\n"
    "  -o, --output OUT\n"
    "                  the file to write; its name chooses the kind: .ico an icon, .bmp a\n"
    "                  BMP (a name without extension: an icon, or a BMP with --bmp).\n"
    "                  - writes to standard output (not to a terminal).\n"
    "                  A folder (an existing one, or DIR/) receives each picture under its\n"
    "                  base name with .ico (.bmp with --bmp); with several pictures OUT is\n"
    "                  always a folder, made when missing\n"
    "  -s, --size N    icon width and height in pixels: 16, 32 or 48 (default 32)\n"
    "  -c, --colours N 2, 16 or 256 colours of the halftone palette, or 24 for true colour\n"
    "                  (default 256; 16 with --method image-list); also --colors\n"
    "  --crop X,Y      cut the icon-sized piece at X,Y (source pixels) out of the picture at\n"
    "                  its natural size instead of stretching the whole picture\n"
    "  --method image-list\n"
    "                  make the icon with the sixteen standard colours (16 colours only)\n"
    "  --bmp           write a BMP of the rendered picture, unreduced, where the name does\n"
    "                  not choose (a folder, -, a name without extension)\n"
    "\n"
    "A FOLDER stands for the pictures in it (.bmp .dib .jpg .jpeg .gif .png .wmf .emf), not\n"
    "those in its subfolders. Two pictures with the same base name (rose.bmp, rose.dib) are\n"
    "written as rose.bmp.ico and rose.dib.ico. Pixels of exactly RGB(150,150,150) become\n"
    "transparent in an icon. With several pictures, one that fails is reported and the others\n"
    "are still converted; the exit status is then 1.",
    &RunConvert,
    20,
    "brennixico-cli convert photo.jpg -o photo.ico -s 48 -c 256",
}};

}  // namespace
