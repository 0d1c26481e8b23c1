// brennixico-cli render: one image of an icon file, its colour bits or its mask, as PNG or BMP.
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>

#include "cli/command.h"
#include "icon/cFileIcon.h"
#include "picture/pictures.h"

namespace {

bool EndsWithBmp(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".bmp") == 0;
}

int RunRender(std::span<const std::string> args) {
  std::string file, output;
  std::int32_t index = 1;
  bool mask = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--index") {
      // Any number: the icon itself refuses one outside its images.
      index = ParseInt(OptionValue(args, i), INT_MIN, INT_MAX, "--index");
    } else if (a == "--mask") {
      mask = true;
    } else if (a == "-o" || a == "--output") {
      output = OptionValue(args, i);
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      throw UsageError("only one FILE, please");
    }
  }
  if (file.empty()) throw UsageError("no icon FILE given");
  if (output.empty()) throw UsageError("no output file given (-o OUT)");

  cFileIcon icon;
  if (!icon.LoadIcon(file)) throw std::runtime_error("cannot open " + file);
  const std::int32_t eType = mask ? 1 : 0;
  // The image's own size, as it decodes; nothing when its block cannot be decoded.
  const Surface decoded = icon.ImageBitmap(index, eType);
  if (decoded.Empty()) {
    throw std::runtime_error("image " + std::to_string(index) + " of " + file +
                             " cannot be decoded");
  }
  Surface surface(decoded.Width(), decoded.Height(), RGB(0, 0, 0));
  icon.DrawIconImage(surface, index, eType);

  const QImage image = ImageFromSurface(surface);
  // Written beside and renamed into place, so a failure leaves an existing OUT as it was.
  QSaveFile out(QString::fromStdString(output));
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, EndsWithBmp(output) ? "BMP" : "PNG") ||
      !out.commit()) {
    throw std::runtime_error("cannot write " + output);
  }
  return 0;
}

const CommandRegistration reg{CliCommand{
    "render",
    "draw one image of an icon file as PNG or BMP",
    "brennixico-cli render FILE [--index N] [--mask] -o OUT\n\n"
    "Draws image N (default 1) of the icon FILE at its own size: its colour bits, or with\n"
    "--mask its mask (transparent white, opaque black). OUT is written as PNG, or as BMP when\n"
    "its name ends in .bmp.",
    RunRender,
    11,
}};

}  // namespace
