// brennixico-cli render: images of an icon file, their colours with their transparency or their
// masks, as PNG or BMP files.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/command.h"
#include "cli/icns_file.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "convert/convert.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "picture/pictures.h"
#include "platform/error.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

enum class Format { Png, Bmp };

struct Options {
  std::string file;
  std::string output;
  std::optional<std::int32_t> index;
  std::optional<std::int32_t> frame;  // of an animated cursor, from 1
  bool mask = false;
  bool all = false;
};

const KnownOption kRenderOptions[] = {{"index", 'i', true},
                                      {"mask", 0, false},
                                      {"all", 0, false},
                                      {"output", 'o', true},
                                      {"frame", 0, true}};

Options ParseOptions(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs(args, kRenderOptions);
  Options options;
  for (const auto& o : parsed.options) {
    if (o.name == "index") {
      // Any number: the icon itself refuses one outside its images, and says how many it has.
      options.index = ParseInt(o.value, INT_MIN, INT_MAX, o.spelled);
    } else if (o.name == "frame") {
      options.frame = ParseInt(o.value, 1, INT_MAX, o.spelled);
    } else if (o.name == "mask") {
      options.mask = true;
    } else if (o.name == "all") {
      options.all = true;
    } else {
      options.output = o.value;
    }
  }
  if (parsed.operands.empty()) throw UsageError("no icon FILE given");
  if (parsed.operands.size() > 1) throw UsageError("only one FILE, please");
  options.file = parsed.operands.front();
  if (options.output.empty()) throw UsageError("no output given (-o OUT)");
  if (options.all && options.index) {
    throw UsageError("--all writes every image; leave out --index, or leave out --all");
  }
  return options;
}

// The kind of file a name asks for: .png, or .bmp; a name without extension gets PNG.
Format FormatOf(const std::string& output) {
  const std::string extension = LowerExtension(output);
  if (extension == ".bmp") return Format::Bmp;
  if (extension == ".png" || extension.empty()) return Format::Png;
  throw UsageError("render writes PNG and BMP files, chosen by the name, and '" + output +
                   "' ends in neither: name it .png or .bmp");
}

// NAME_N_WxH_Bbit.png, as a folder of extracted icon images is usually named; an animated
// cursor's frame F gives NAME_fF_N_WxH_Bbit.png. N has as many digits as `count`, the number of
// images, so the names sort in the icon's order.
std::string ImageFileName(const std::string& name, int bits, std::int32_t n, std::size_t count,
                          const QImage& image, bool mask) {
  std::string number = std::to_string(n);
  const std::size_t width = std::to_string(count).size();
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return name + "_" + number + "_" +
         std::to_string(image.width()) + "x" + std::to_string(image.height()) + "_" +
         std::to_string(bits) + "bit" + (mask ? "_mask" : "") + ".png";
}

// Image n as it is to be written: the mask, the colours alone for a BMP (which has no alpha),
// or the colours with their transparency.
QImage RenderImage(const cFileIcon& icon, const std::string& file, std::int32_t n, bool mask,
                   Format format) {
  Surface colour;
  try {
    colour = icon.ImageBitmap(n, mask ? 1 : 0);
  } catch (const ClassError& e) {
    if (e.Number() != PlatformError::kSubscriptOutOfRange) throw;
    throw CliFailure(FailureText(file, "there is no image " + std::to_string(n) +
                                           "; the file has " +
                                           std::to_string(icon.ImageCount())) +
                     VerboseDetail(e));
  }
  if (colour.Empty()) {
    Fail(file, "image " + std::to_string(n) + " cannot be decoded",
         "its data are damaged, or of a kind this program does not read");
  }
  if (mask || format == Format::Bmp) return ImageFromSurface(colour);
  return ColourWithAlpha(colour, icon.ImageBitmap(n, 1), icon.ImageOpacity(n));
}

void Write(const QImage& image, Format format, const std::string& output) {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format == Format::Bmp ? "bmp" : "png");
  if (!writer.write(image))
    Fail(output, "cannot encode the image", writer.errorString().toStdString());
  WriteOutput(output, std::span(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
                                static_cast<std::size_t>(encoded.size())));
}

int RunRender(std::span<const std::string> args) {
  const Options options = ParseOptions(args);
  const bool intoFolder =
      !IsStandardOutput(options.output) && (options.all || NamesFolder(options.output));
  std::error_code ec;
  if (intoFolder && !fs::is_directory(options.output, ec)) {
    if (fs::exists(options.output, ec)) {
      throw UsageError("'" + options.output + "' is a file, not a folder to put the images in");
    }
    const std::string extension = LowerExtension(options.output);
    if (extension == ".png" || extension == ".bmp") {
      throw UsageError("--all writes one PNG file per image into a folder, and '" + options.output +
                       "' names a file; give a folder (DIR/)");
    }
  }
  const Format format = intoFolder ? Format::Png : FormatOf(options.output);
  if (options.all && IsStandardOutput(options.output)) {
    throw UsageError("--all writes one file per image and needs a folder, not -o -");
  }
  if (IsStandardOutput(options.output))
    RefuseTerminal(format == Format::Bmp ? "BMP data" : "PNG data");

  // The file is read for what its bytes are; an animated cursor's frames are icons each.
  const FileContents contents = ReadFileContents(options.file);
  const bool animated = contents && IconFormatOf(contents.bytes) == IconFormat::Ani;
  if (options.frame && !animated)
    throw UsageError("--frame chooses a frame of an animated cursor (.ani), and " + options.file +
                     " is none");
  const std::string stem = IsStandardInput(options.file) ? std::string("standard-input")
                                                         : fs::path(options.file).stem().string();
  // One image to draw: the name its file gets, its number and bit count, and how to draw it.
  struct Drawn {
    std::string name;
    std::int32_t n;
    int bits;
    std::size_t count;  // of the images numbered as n is
    std::function<QImage()> draw;
  };
  std::vector<Drawn> images;
  std::vector<std::pair<std::string, cFileIcon>> icons;  // the name each one's images get
  std::optional<IcnsFileRead> icns;
  if (contents && IconFormatOf(contents.bytes) == IconFormat::Icns) {
    // A macOS icon's entries are numbered as info lists them; --all draws those with images.
    icns = ReadIcnsFile(options.file);
    const std::vector<std::int32_t> all = IcnsImageEntries(*icns);
    for (const std::int32_t n :
         options.all ? all : std::vector<std::int32_t>{options.index.value_or(1)}) {
      const bool listed = n >= 1 && static_cast<std::size_t>(n) <= icns->entries.size();
      images.push_back({stem, n, listed ? icns->entries[n - 1].bits : 32, icns->entries.size(),
                        [&icns, n, &options, format] {
                          const QImage image = IcnsEntryImage(*icns, n, options.mask);
                          return format == Format::Bmp ? image.convertToFormat(QImage::Format_RGB32)
                                                       : image;
                        }});
    }
  } else if (animated && options.all && !options.frame) {
    try {
      AniFile ani = ReadAni(contents.bytes);
      for (std::size_t f = 0; f < ani.frames.size(); ++f)
        icons.emplace_back(stem + "_f" + std::to_string(f + 1), std::move(ani.frames[f].images));
    } catch (const IconFormatError& e) {
      FailFormat(options.file, IconFormat::Ani, e);
    }
  } else {
    cFileIcon icon;
    LoadIconImages(icon, options.file, options.frame.value_or(1));
    icons.emplace_back(animated ? stem + "_f" + std::to_string(options.frame.value_or(1)) : stem,
                       std::move(icon));
  }
  for (const auto& [name, icon] : icons) {
    std::vector<std::int32_t> numbers;
    if (!options.all) numbers.push_back(options.index.value_or(1));
    for (std::int32_t n = 1; options.all && n <= icon.ImageCount(); ++n) numbers.push_back(n);
    for (const std::int32_t n : numbers) {
      // An index outside the icon has no bit count; drawing it says so.
      const int bits = n >= 1 && n <= icon.ImageCount() ? int{icon.DirEntry(n).wBitCount} : 0;
      images.push_back({name, n, bits, static_cast<std::size_t>(icon.ImageCount()),
                        [&icon, &options, n, format] {
                          return RenderImage(icon, options.file, n, options.mask, format);
                        }});
    }
  }
  // What was read and what was written, on standard output; nothing when the image goes there,
  // as a pipe's other end wants the image alone and silence on success.
  const IconFormat read =
      contents && IconFormatOf(contents.bytes) != IconFormat::Unknown ? IconFormatOf(contents.bytes)
                                                                      : IconFormat::Ico;
  const auto sayWritten = [&](const std::string& what) {
    const std::string said =
        ShownName(options.file) + ": read as " + FormatWithArticle(read) + "; " + what;
    if (!IsStandardOutput(options.output) && CurrentVerbosity() != Verbosity::kQuiet)
      std::cout << said << "\n" << std::flush;
  };
  if (!intoFolder) {
    Write(images.front().draw(), format, options.output);
    sayWritten((animated ? "frame " + std::to_string(options.frame.value_or(1)) + ", image "
                         : std::string(icns ? "entry " : "image ")) +
               std::to_string(images.front().n) + " written to " + options.output);
    return 0;
  }

  MakeFolder(options.output);
  // One image that cannot be decoded does not keep the others from being written.
  int failed = 0;
  for (const Drawn& d : images) {
    try {
      const QImage image = d.draw();
      Write(image, format,
            (fs::path(options.output) / ImageFileName(d.name, d.bits, d.n, d.count, image, options.mask))
                .string());
    } catch (const CliFailure& e) {
      if (images.size() == 1) throw;
      ++failed;
      PrintMessage(e.what());
    }
  }
  const std::size_t written = images.size() - static_cast<std::size_t>(failed);
  if (written > 0)
    sayWritten(std::to_string(written) + (written == 1 ? " image" : " images") + " written to " +
               options.output);
  if (failed > 0) {
    PrintMessage(std::to_string(failed) + " of " + std::to_string(images.size()) +
                 " images were not written");
    return 1;
  }
  return 0;
}

const CommandRegistration reg{CliCommand{
    "render",
    "draw images of an icon file as PNG (with alpha) or BMP files",
    "brennixico-cli render FILE|- [-i N] [--frame F] [--mask] [--all] -o OUT|DIR\n"
    "\n"
    "  -i, --index N   the image to draw, numbered from 1 as 'info' lists them (default 1)\n"
    "  --frame F       of an animated cursor (.ani), draw frame F, numbered from 1 as 'info'\n"
    "                  lists them (default 1; with --all and no --frame, every frame, each\n"
    "                  image named NAME_fF_N_WxH_Bbit.png)\n"
    "  --mask          draw the mask instead: transparent white, opaque black\n"
    "  --all           draw every image into the folder DIR (made when missing), each named "
    "NAME_N_WxH_Bbit.png (NAME_N_WxH_Bbit_mask.png with --mask), where N is zero-padded to the "
    "image count's width and B is the bit count the directory stores\n"
    "  -o, --output OUT\n"
    "                  the file to write: its name chooses the kind, .png (also a name\n"
    "                  without extension) or .bmp; - writes a PNG to standard output;\n"
    "                  a folder (existing, or DIR/) receives the image under the name above\n"
    "\n"
    "FILE is an icon, a cursor, an animated cursor or a macOS icon, told by its content\n"
    "whatever its name; a line on standard output says which it was read as and what was\n"
    "written (none with -q, or when the image itself goes to standard output).\n"
    "A PNG keeps the image's transparency as alpha: a 32-bit or PNG image's own alpha, or\n"
    "else its mask, so a half-transparent pixel stays half transparent. A BMP holds the colour\n"
    "bits alone.\n"
    "\n"
    "A macOS icon (.icns) is drawn the same way: N counts its entries as 'info' lists them, "
    "and --all draws those that hold images (not the masks); B is 32 (1, 4 or 8 for the "
    "oldest entries, ICN#, icl4, icl8 and their kin).",
    RunRender,
    11,
    "brennixico-cli render app.ico --all -o app-images/",
    kRenderOptions,
}};

}  // namespace
