// brennixico-thumbnailer -s SIZE INPUT OUTPUT.png: a thumbnail of an icon file (the image closest
// to SIZE, its transparency kept) or of the first icon group of a Windows program or library, for
// file managers that follow the freedesktop thumbnail specification.
//
// File managers run it on whatever a user downloads, so it holds itself to a few seconds and a
// bounded amount of memory, never runs a byte of the input, and ends with status 1 and one line
// on standard error for anything it cannot draw.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "icon/ani.h"
#include "icon/cFileIcon.h"
#include "icon/cursor.h"
#include "icon/icns.h"
#include "icon/icon_formats.h"
#include "platform/module.h"
#include "platform/options.h"

namespace {

constexpr unsigned kSecondsAllowed = 5;
constexpr rlim_t kMemoryAllowed = rlim_t{1} << 30;
// Larger inputs are refused before reading: no icon or icon-bearing program needs more here.
constexpr std::uintmax_t kLargestInput = std::uintmax_t{256} << 20;
constexpr int kLargestSize = 1024;

constexpr const char* kUsage =
    "usage: brennixico-thumbnailer -s SIZE INPUT OUTPUT.png\n"
    "       brennixico-thumbnailer --help | --version\n"
    "\n"
    "Draws a thumbnail of at most SIZE x SIZE pixels (1 to 1024) for a file manager: of an icon\n"
    "file (.ico), a macOS icon (.icns) or a cursor (.cur; of an animated one, .ani, its first\n"
    "frame) the image closest to SIZE, with its transparency; of a Windows program or library\n"
    "(.exe, .dll, ...) its first icon group the same way. An image larger than SIZE is scaled\n"
    "down; a smaller one is left at its own size.\n"
    "\n"
    "The input is read as data and none of its code runs. A file that is neither, or damaged,\n"
    "gives exit status 1 and a line on standard error, as does one that takes more than 5\n"
    "seconds or 1 GB of memory.\n";

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void OutOfTime(int) {
  static constexpr char kLine[] = "brennixico-thumbnailer: refused: the input took too long\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

// The limits hold from before the input is opened to the end.
void LimitSelf() {
  struct sigaction action {};
  action.sa_handler = OutOfTime;
  sigaction(SIGALRM, &action, nullptr);
  alarm(kSecondsAllowed);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space up front; its builds go without.
  const rlimit memory{kMemoryAllowed, kMemoryAllowed};
  setrlimit(RLIMIT_AS, &memory);
#endif
}

// The whole input. Only a regular file is read (a pipe or device could keep the reader waiting),
// and only as many bytes as it held when asked.
std::vector<std::uint8_t> ReadInput(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw Refusal("cannot read " + path + " (" + error.message() + ")");
  if (size > kLargestInput) throw Refusal(path + " is too large for a thumbnail");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw Refusal("cannot read " + path);
  return bytes;
}

// The icon a file holds: the file itself, or the first icon group of a program that can be read.
cFileIcon LoadAnyIcon(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Cursors, and an animated cursor's first frame, are icons to draw; the content says which.
  try {
    switch (IconFormatOf(bytes)) {
      case IconFormat::Cur:
        return std::move(ReadCursor(bytes).images);
      case IconFormat::Ani:
        return std::move(ReadAni(bytes).frames.front().images);
      default:
        break;
    }
  } catch (const IconFormatError& e) {
    throw Refusal(path + ": " + e.what());
  }
  cFileIcon icon;
  if (icon.IsAnIconData(bytes)) {
    icon.LoadIconFromMemory(bytes, path);
    return icon;
  }
  const bool program = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
  if (!program) throw Refusal(path + " is not an icon file that can be read, nor a program");
  Module module;
  if (!module.OpenBytes(bytes, path)) {
    throw Refusal(path + " is not a program that can be read (" + module.Error() + ")");
  }
  for (const ResourceKey& group : module.Names(ResourceKey::Number(ResourceType::kGroupIcon))) {
    const bool byNumber = group.isNumber && group.number != 0 && group.number <= 0x7FFFFFFF;
    try {
      if (icon.LoadIconFromEXE(module, byNumber ? static_cast<std::int32_t>(group.number) : 0,
                               byNumber ? std::string() : group.AsName()) &&
          icon.ImageCount() > 0) {
        return icon;
      }
    } catch (const std::exception&) {
      // A damaged group: the next one may still show the program.
    }
  }
  throw Refusal(path + " holds no icon group that can be read");
}

// An image to choose from: its side and depth.
struct Candidate {
  int side;
  int bits;
};

// The candidates' places by how well they suit `size`: nearest in size first, then the larger,
// then the deeper.
std::vector<std::size_t> BySuitability(const std::vector<Candidate>& images, int size) {
  std::vector<std::size_t> order(images.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Candidate &x = images[a], &y = images[b];
    const int da = std::abs(x.side - size), db = std::abs(y.side - size);
    if (da != db) return da < db;
    if (x.side != y.side) return x.side > y.side;
    return x.bits > y.bits;
  });
  return order;
}

// The first of the candidates, by suitability, that `draw` can decode (a null image when it
// cannot), no larger than size x size.
template <typename Draw>
QImage Thumbnail(const std::vector<Candidate>& images, int size, Draw draw) {
  for (const std::size_t k : BySuitability(images, size)) {
    QImage image = draw(k);
    if (image.isNull()) continue;  // an image that cannot be decoded: the next best one
    if (image.width() > size || image.height() > size)
      image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
  }
  throw Refusal("no image of the icon can be decoded");
}

QImage IconThumbnail(const cFileIcon& icon, int size) {
  std::vector<Candidate> images;
  for (std::int32_t n = 1; n <= icon.ImageCount(); ++n) {
    const IconDirEntry& e = icon.DirEntry(n);
    images.push_back({static_cast<int>(std::max(ico::ImageSide(e.bWidth), ico::ImageSide(e.bHeight))),
                      e.wBitCount});
  }
  return Thumbnail(images, size, [&](std::size_t k) {
    return IconImageWithAlpha(icon, static_cast<std::int32_t>(k + 1));
  });
}

// A macOS icon's images as their data declare them.
QImage IcnsThumbnail(const std::vector<std::uint8_t>& bytes, const std::string& path, int size) {
  std::vector<icns::Entry> entries;
  try {
    entries = icns::ReadEntries(bytes);
  } catch (const icns::IcnsError& e) {
    throw Refusal(path + ": " + e.what());
  }
  const auto isImage = [](const icns::Entry& e) {
    return e.storage != icns::Storage::kNone && e.storage != icns::Storage::kMask &&
           e.storage != icns::Storage::kNested;
  };
  // The icon as a light desktop shows it: a nested variant (dark mode) only when the file holds
  // nothing else.
  const bool ownImages = std::any_of(entries.begin(), entries.end(), [&](const icns::Entry& e) {
    return isImage(e) && e.within == 0;
  });
  std::vector<std::size_t> places;
  std::vector<Candidate> images;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!isImage(entries[k]) || (ownImages && entries[k].within > 0)) continue;
    const icns::Declared declared = icns::DeclaredSize(bytes, entries[k]);
    places.push_back(k);
    images.push_back({std::max(declared.width, declared.height), entries[k].bits});
  }
  return Thumbnail(images, size, [&](std::size_t k) {
    try {
      return ImageFromRgba(icns::DecodeEntry(bytes, entries, places[k]));
    } catch (const icns::IcnsError&) {
      return QImage();
    }
  });
}

constexpr KnownOption kOptions[] = {
    {"size", 's', true},
    {"help", 'h', false},
    {"version", 'V', false},
};

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ParsedArgs parsed;
  std::optional<int> size;
  try {
    parsed = ParseArgs(args, kOptions);
    for (const GivenOption& option : parsed.options) {
      if (option.name == "size") size = ParseInt(option.value, 1, kLargestSize, "SIZE");
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "brennixico-thumbnailer: %s\n\n%s", e.what(), kUsage);
    return 2;
  }
  if (parsed.Has("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed.Has("version")) {
    std::printf("brennixico-thumbnailer %s\n", BRX_VERSION);
    return 0;
  }
  const std::vector<std::string>& files = parsed.operands;
  if (!size || files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& input = files[0];
  const std::string& output = files[1];
  const std::vector<std::uint8_t> bytes = ReadInput(input);
  const QImage thumbnail = IconFormatOf(bytes) == IconFormat::Icns
                               ? IcnsThumbnail(bytes, input, *size)
                               : IconThumbnail(LoadAnyIcon(input, bytes), *size);
  // Written beside and renamed into place: a file manager never sees half a thumbnail.
  QSaveFile out(QString::fromStdString(output));
  if (!out.open(QIODevice::WriteOnly) || !thumbnail.save(&out, "PNG") || !out.commit())
    throw Refusal("cannot write " + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  LimitSelf();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("brennixico-thumbnailer: refused: the input needs too much memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brennixico-thumbnailer: refused: %s\n", e.what());
  }
  return 1;
}
