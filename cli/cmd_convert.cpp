// brennixico-cli convert: render pictures into icon-sized images and write them as ICO or BMP,
// the same conversion the wizard makes.
#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "convert/convert.h"
#include "picture/formats.h"
#include "platform/error.h"

namespace {

namespace fs = std::filesystem;

// Beyond this many pictures a line per picture tells the user how far the run is.
constexpr std::size_t kQuietPictureCount = 3;
// Crop positions are source pixels; larger values than any loadable picture are pointless.
constexpr int kMaxCropPosition = 1'000'000;

struct Options {
  std::vector<std::string> pictures;
  std::string output;
  int size = 32;
  std::optional<int> colours;
  bool crop = false;
  int cropLeft = 0;
  int cropTop = 0;
  bool imageList = false;
  bool bmp = false;
};

bool EndsWithBmp(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".bmp";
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

Options ParseOptions(std::span<const std::string> args) {
  Options options;
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      options.pictures.push_back(arg);
    } else if (arg == "--") {
      endOfOptions = true;
    } else if (arg == "-o" || arg == "--output") {
      options.output = OptionValue(args, i);
    } else if (arg == "--size") {
      const std::string& value = OptionValue(args, i);
      options.size = ParseInt(value, 16, 48, "--size");
      if (options.size != 16 && options.size != 32 && options.size != 48) {
        throw UsageError("--size must be 16, 32 or 48, not '" + value + "'");
      }
    } else if (arg == "--colours" || arg == "--colors") {
      const std::string& value = OptionValue(args, i);
      const int colours = ParseInt(value, 2, 256, arg);
      if (!IsIconColourCount(colours)) {
        throw UsageError(arg + " must be 2, 16, 256 or 24 (true colour), not '" + value + "'");
      }
      options.colours = colours;
    } else if (arg == "--crop") {
      ParseCrop(OptionValue(args, i), options);
    } else if (arg == "--method") {
      const std::string& value = OptionValue(args, i);
      if (value != "image-list") {
        throw UsageError("--method knows only 'image-list', not '" + value + "'");
      }
      options.imageList = true;
    } else if (arg == "--bmp") {
      options.bmp = true;
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (options.pictures.empty()) throw UsageError("no PICTURE given");
  if (options.output.empty()) throw UsageError("no output given (-o OUT)");
  return options;
}

// One picture and where it goes.
struct Job {
  std::string picture;
  std::string output;
};

std::vector<Job> PlanJobs(Options& options) {
  std::error_code ec;
  const bool intoFolder = fs::is_directory(options.output, ec);
  if (!intoFolder && options.pictures.size() > 1) {
    throw UsageError("with several pictures, -o must name an existing folder, and '" +
                     options.output + "' is not one");
  }
  if (!intoFolder && EndsWithBmp(options.output)) options.bmp = true;

  std::vector<Job> jobs;
  if (!intoFolder) {
    jobs.push_back({options.pictures.front(), options.output});
    return jobs;
  }
  // Two pictures with the same base name would overwrite each other's output; refuse before
  // writing anything.
  std::map<std::string, std::string> seen;
  for (const auto& picture : options.pictures) {
    fs::path name = fs::path(picture).filename();
    name.replace_extension(options.bmp ? ".bmp" : ".ico");
    const std::string output = (fs::path(options.output) / name).string();
    auto [it, fresh] = seen.emplace(output, picture);
    if (!fresh) {
      throw UsageError("'" + it->second + "' and '" + picture + "' would both be written to '" +
                       output + "'");
    }
    jobs.push_back({picture, output});
  }
  return jobs;
}

void ConvertOne(const Job& job, const Options& options, int colours) {
  RenderRequest request;
  request.width = options.size;
  request.height = options.size;
  if (options.crop) {
    request.mode = RenderMode::Crop;
    request.cropLeft = options.cropLeft;
    request.cropTop = options.cropTop;
  }
  const Surface image = RenderPictureFile(job.picture, request);
  if (options.bmp) {
    WriteBmp(image, job.output);
  } else if (options.imageList) {
    WriteIconImageListMethod(image, job.output);
  } else {
    WriteIconFirstMethod(image, colours, job.output);
  }
}

// Drawing a metafile's text goes through Qt's fonts, which need a GUI application; it runs on the
// offscreen platform, since nothing is shown. Raster pictures need none, so the common case does
// not pay for starting one.
std::unique_ptr<QGuiApplication> GuiForMetafiles(const std::vector<Job>& jobs) {
  const bool allRaster = std::all_of(jobs.begin(), jobs.end(), [](const Job& job) {
    const std::string extension = fs::path(job.picture).extension().string();
    return !extension.empty() && IsBitmapExtension(std::string_view(extension).substr(1));
  });
  if (allRaster || QGuiApplication::instance()) return nullptr;
  // Qt's own notes (such as a missing runtime folder) are not the user's concern here.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      std::cerr << "brennixico-cli: " << message.toStdString() << "\n";
    }
  });
  static int argc = 3;
  static char name[] = "brennixico-cli", platformOption[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

std::string Describe(const std::exception& e) {
  if (const auto* classError = dynamic_cast<const ClassError*>(&e)) {
    // Numbered as main() numbers a class error that ends a single conversion.
    const std::int32_t number = classError->Number();
    char text[16];
    if (number >= 0 && number < 0x10000) {
      std::snprintf(text, sizeof text, "%d", number);
    } else {
      std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    }
    return std::string("error ") + text + ": " + classError->Description();
  }
  return e.what();
}

int RunConvert(std::span<const std::string> args) {
  Options options = ParseOptions(args);
  std::vector<Job> jobs = PlanJobs(options);

  // The image list makes sixteen-colour icons only, and a BMP is never reduced: refuse what
  // would be silently ignored.
  if (options.imageList && options.bmp) {
    throw UsageError("--method image-list makes an icon; it cannot be combined with BMP output");
  }
  if (options.imageList && options.colours && *options.colours != 16) {
    throw UsageError("--method image-list makes 16-colour icons only, not --colours " +
                     std::to_string(*options.colours));
  }
  const int colours = options.colours.value_or(options.imageList ? 16 : 256);
  const auto gui = GuiForMetafiles(jobs);

  if (jobs.size() == 1) {
    ConvertOne(jobs.front(), options, colours);  // failures reach main, which reports them
    return 0;
  }

  const bool showProgress = jobs.size() > kQuietPictureCount;
  std::size_t failed = 0;
  for (std::size_t n = 0; n < jobs.size(); ++n) {
    if (showProgress) {
      std::cerr << "[" << n + 1 << "/" << jobs.size() << "] " << jobs[n].picture << "\n";
    }
    try {
      ConvertOne(jobs[n], options, colours);
    } catch (const std::exception& e) {
      // One bad picture does not stop the others; the exit status tells that one failed.
      ++failed;
      std::cerr << "brennixico-cli: " << Describe(e) << "\n";
    }
  }
  if (failed > 0) {
    std::cerr << "brennixico-cli: " << failed << " of " << jobs.size()
              << " pictures were not converted\n";
    return 1;
  }
  return 0;
}

const CommandRegistration reg{CliCommand{
    "convert",
    "convert pictures (BMP, DIB, JPEG, GIF, PNG, WMF, EMF) into icons or icon-sized BMPs",
    "brennixico-cli convert PICTURE... -o OUT [--size 16|32|48] [--colours 2|16|256|24]\n"
    "                       [--crop X,Y] [--method image-list] [--bmp]\n"
    "\n"
    "  -o OUT          the file to write, or an existing folder that receives each picture\n"
    "                  under its own base name (.ico, or .bmp); a folder with several pictures\n"
    "  --size N        icon width and height in pixels: 16, 32 or 48 (default 32)\n"
    "  --colours N     2, 16 or 256 colours of the halftone palette, or 24 for true colour\n"
    "                  (default 256; 16 with --method image-list)\n"
    "  --crop X,Y      cut the icon-sized piece at X,Y (source pixels) out of the picture at\n"
    "                  its natural size instead of stretching the whole picture\n"
    "  --method image-list\n"
    "                  make the icon with the sixteen standard colours (16 colours only)\n"
    "  --bmp           write a BMP of the rendered picture, unreduced; also chosen by an OUT\n"
    "                  ending in .bmp\n"
    "\n"
    "Pixels of exactly RGB(150,150,150) become transparent in an icon. With several pictures,\n"
    "one that fails is reported and the others are still converted; the exit status is then 1.",
    &RunConvert, 20}};

}  // namespace
