#include "picture/pictures.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/icon_blocks.h"
#include "picture/bitmap_checks.h"
#include "picture/bmp_picture.h"
#include "picture/emf_records.h"
#include "picture/formats.h"
#include "picture/gif_picture.h"
#include "picture/jpeg_picture.h"
#include "picture/library_messages.h"
#include "picture/png_picture.h"
#include "picture/qt_module.h"
#include "picture/resample.h"
#include "picture/wmf_records.h"
#include "platform/files.h"

namespace {

using Kind = PictureFailureKind;

PictureFailure Because(Kind kind) {
  PictureFailure reason;
  reason.kind = kind;
  return reason;
}
PictureFailure Because(Kind kind, std::string format) {
  PictureFailure reason = Because(kind);
  reason.format = std::move(format);
  return reason;
}
// A failure that names a limit (pixels, frames, colours) or a count.
PictureFailure Because(Kind kind, std::int64_t limit) {
  PictureFailure reason = Because(kind);
  reason.limit = limit;
  return reason;
}
PictureFailure Undecodable(const char* format) { return Because(Kind::Undecodable, format); }
PictureFailure SystemFailure(Kind kind, int systemError) {
  PictureFailure reason = Because(kind);
  reason.systemError = systemError;
  return reason;
}

[[noreturn]] void LoadFailure(const std::string& path, const std::string& why,
                              PictureFailure reason, std::string found = {}) {
  throw PictureError("cannot load picture \"" + path + "\": " + why, 0, std::move(found),
                     std::move(reason));
}

[[noreturn]] void TooManyPixels(const std::string& path, std::int64_t width, std::int64_t height) {
  PictureFailure reason = Because(Kind::TooManyPixels, kMaxPicturePixels);
  reason.width = width;
  reason.height = height;
  LoadFailure(path,
              "it measures " + std::to_string(width) + " x " + std::to_string(height) + " pixels" +
                  kPixelLimitText,
              std::move(reason));
}

[[noreturn]] void SaveFailure(const std::string& path, const std::string& why,
                              PictureFailure reason, int systemError = 0) {
  reason.systemError = systemError;
  throw PictureError("cannot save picture \"" + path + "\": " + why, systemError, {},
                     std::move(reason));
}

bool LooksLikeBmp(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}
bool LooksLikeJpeg(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}

// Both kinds are written through a file beside the target that replaces it only once complete.
void Replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const ReplaceResult written = ReplaceFileContents(path, bytes);
  if (written) return;
  SaveFailure(path, std::generic_category().message(written.error), Because(Kind::CannotWrite),
              written.error);
}

int IndexedBits(std::size_t tableEntries) {
  return tableEntries <= 2 ? 1 : tableEntries <= 16 ? 4 : 8;
}

// The block of an indexed icon: its colours are already its table's, so each pixel is looked up,
// never matched to a nearest entry. A transparent pixel takes the first black entry (the first
// entry when there is none), as readers draw a masked pixel's colour inverted.
std::vector<std::uint8_t> IndexedIconBlock(const Icon& icon) {
  const auto& table = icon.table;
  const auto black = std::find(table.begin(), table.end(), RGB(0, 0, 0));
  const auto clearIndex = static_cast<std::uint8_t>(black == table.end() ? 0 : black - table.begin());
  const std::vector<std::uint8_t> opacity = MaskOpacity(icon);
  RgbaBitmap image(icon.colour.Width(), icon.colour.Height());
  std::vector<std::uint8_t> indices(opacity.size(), clearIndex);
  const auto colours = icon.colour.Pixels();
  for (std::size_t i = 0; i < opacity.size(); ++i) {
    image.pixels[4 * i + 3] = opacity[i];
    if (opacity[i] == 0) continue;
    const auto entry = std::find(table.begin(), table.end(), colours[i]);
    if (entry == table.end())
      throw std::invalid_argument("the icon has a colour its colour table does not hold");
    indices[i] = static_cast<std::uint8_t>(entry - table.begin());
  }
  return IndexedBlock(image, IndexedBits(table.size()), table, indices);
}

void SaveIco(const Icon& icon, const std::string& path) {
  const int w = icon.colour.Width(), h = icon.colour.Height();
  if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide)
    SaveFailure(path,
                "an icon must measure 1 to " + std::to_string(kMaxIconSide) + " pixels a side",
                Because(Kind::IconTooLarge, std::int64_t{kMaxIconSide}));
  if (icon.mask.Width() != w || icon.mask.Height() != h)
    SaveFailure(path, "the icon's mask does not match its colours",
                Because(Kind::IconMaskMismatch));
  if (icon.table.size() > 256)
    SaveFailure(path, "an icon's colour table holds at most 256 colours",
                Because(Kind::IconTooManyColours, std::int64_t{256}));
  std::vector<std::uint8_t> bytes;
  try {
    cFileIcon file;
    if (!icon.table.empty()) {
      file.AddImageBlock(w, h, IndexedBits(icon.table.size()), IndexedIconBlock(icon));
    } else {
      file.AddImage(w, h, 24);
      // Black marks the opaque pixels of the mask.
      Surface mask = icon.mask;
      mask.SetBackColour(RGB(0, 0, 0));
      file.SetIconFromBitmap(icon.colour, 1, 0, 0, false, -1, &mask);
    }
    bytes = file.IconFileBytes();
  } catch (const std::exception& e) {
    SaveFailure(path, e.what(), Because(Kind::IconNotMade));
  }
  Replace(path, bytes);
}

// The bytes of a picture file: mapped where the system can, else read whole. Throws PictureError.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path) {
    if (path.empty()) LoadFailure(path, "no file name was given", Because(Kind::NoFileName));
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      if (error == ENOENT) LoadFailure(path, "the file does not exist", Because(Kind::FileMissing));
      LoadFailure(path, std::generic_category().message(error), SystemFailure(Kind::CannotOpen, error));
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      LoadFailure(path, std::generic_category().message(error), SystemFailure(Kind::CannotOpen, error));
    }
    if (S_ISDIR(info.st_mode)) LoadFailure(path, "it is a folder, not a file", Because(Kind::IsFolder));
    if (info.st_size <= 0) LoadFailure(path, "the file is empty", Because(Kind::EmptyFile));
    size_ = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped != MAP_FAILED) {
      mapped_ = mapped;
      bytes_ = std::span(static_cast<const std::uint8_t*>(mapped), size_);
      return;
    }
    owned_.resize(size_);
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::read(fd_, owned_.data() + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        LoadFailure(path, "the file could not be read completely", Because(Kind::ReadIncomplete));
      done += static_cast<std::size_t>(n);
    }
    bytes_ = owned_;
  }
  ~PictureFile() {
    if (mapped_) ::munmap(mapped_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
  void* mapped_ = nullptr;
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
};

// A WMF or EMF keeps its vectors; none for other files. It is drawn at its natural size where a
// picture is shown whole (the crop works in its natural pixels), so that size is held to the
// picture limit too.
std::optional<Picture> LoadMetafile(std::span<const std::uint8_t> bytes, const std::string& path,
                                    const LibraryMessages& codec) {
  const bool emf = LooksLikeEmf(bytes);
  if (!emf && !LooksLikeWmf(bytes)) return std::nullopt;
  const QtPictureModule& module = RequireQtPictureModule(path);
  Picture picture;
  try {
    picture = module.LoadMetafile(bytes, emf);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, codec.Explain(e.what()), Undecodable(emf ? "EMF" : "WMF"));
  }
  const PixelSize natural{picture.Metafile()->NaturalWidth(), picture.Metafile()->NaturalHeight()};
  if (OverPixelLimit(natural)) TooManyPixels(path, natural.width, natural.height);
  return picture;
}

// Our structure checks speak before the decoder does: their reasons are the clearer.
void CheckStructure(std::span<const std::uint8_t> image, const std::string& path,
                    void (*check)(std::span<const std::uint8_t>), const char* format) {
  try {
    check(image);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, e.what(), Undecodable(format));
  }
}

// JPEG decoders shrink by 1/2, 1/4 or 1/8 while decoding for almost nothing; take the smallest
// that still leaves twice the drawn size, so the later shrink has pixels to average.
int JpegScaleEighths(JpegSize full, const PictureLoadHint& hint) {
  if (hint.drawWidth <= 0 || hint.drawHeight <= 0) return 8;
  for (int eighths : {1, 2, 4}) {
    const std::int64_t w = (std::int64_t{full.width} * eighths + 7) / 8;
    const std::int64_t h = (std::int64_t{full.height} * eighths + 7) / 8;
    if (w >= 2 * std::int64_t{hint.drawWidth} && h >= 2 * std::int64_t{hint.drawHeight})
      return eighths;
  }
  return 8;
}

Picture LoadJpeg(std::span<const std::uint8_t> image, const std::string& path,
                 const PictureLoadHint& hint) {
  CheckStructure(image, path, CheckJpeg, "JPEG");
  JpegSize upright;
  try {
    upright = UprightJpegSize(image);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, std::string("its size cannot be read (") + e.what() + ")",
                Undecodable("JPEG"));
  }
  if (upright.width <= 0 || upright.height <= 0)
    LoadFailure(path, "its size cannot be read", Undecodable("JPEG"));
  try {
    return DecodeJpegPicture(image, JpegScaleEighths(upright, hint));
  } catch (const std::runtime_error& e) {
    LoadFailure(path, std::string("the picture data cannot be decoded (") + e.what() + ")",
                Undecodable("JPEG"));
  }
}

// PNG through libpng, GIF through giflib, JPEG through libjpeg and BMP and DIB through our own
// reader, each straight into our storage.
Picture LoadBitmap(std::span<const std::uint8_t> bytes, const std::string& path,
                   const PictureLoadHint& hint) {
  std::vector<std::uint8_t> withHeader;
  std::span<const std::uint8_t> image = bytes;
  if (!LooksLikeBmp(bytes) && IsHeaderlessDib(bytes)) {
    withHeader = WithFileHeader(bytes);
    image = withHeader;
  }
  if (const std::optional<PixelSize> declared = DeclaredPixelSize(image);
      declared && OverPixelLimit(*declared))
    TooManyPixels(path, declared->width, declared->height);
  if (LooksLikePng(image)) {
    try {
      return DecodePngPicture(image);
    } catch (const PngDataMismatch& e) {
      LoadFailure(path, e.what(), Undecodable("PNG"));
    } catch (const std::runtime_error& e) {
      // The words the CLI has always shown for a damaged PNG.
      LoadFailure(path,
                  std::string("the picture data cannot be decoded (Unable to read image data: ") +
                      e.what() + ")",
                  Undecodable("PNG"));
    }
  }
  if (LooksLikeGif(image)) {
    CheckStructure(image, path, CheckGif, "GIF");
    try {
      return DecodeGifPicture(image);
    } catch (const std::runtime_error& e) {
      LoadFailure(path, std::string("the picture data cannot be decoded (") + e.what() + ")",
                  Undecodable("GIF"));
    }
  }
  if (LooksLikeJpeg(image)) return LoadJpeg(image, path, hint);
  if (!LooksLikeBmp(image))
    LoadFailure(
        path,
        "it is not a picture in a format that can be read (BMP, DIB, JPEG, GIF, PNG, WMF or EMF)",
        Because(Kind::NotAPicture), DescribeContent(bytes));
  // Our own structure checks and decoder both speak in whole sentences.
  CheckStructure(image, path, CheckBmp, "BMP");
  try {
    return DecodeBmpPicture(image);
  } catch (const std::runtime_error& e) {
    LoadFailure(path, e.what(), Undecodable("BMP"));
  }
}

}  // namespace

int ScaleX(std::int32_t himetric) { return HiMetricToPixels(himetric); }
int ScaleY(std::int32_t himetric) { return HiMetricToPixels(himetric); }

Picture LoadPicture(const std::string& path, const PictureLoadHint& hint) {
  // What the libraries say while this file is read belongs to it, and joins its error.
  const LibraryMessages codec;
  const PictureFile file(path);
  if (std::optional<Picture> metafile = LoadMetafile(file.Bytes(), path, codec))
    return std::move(*metafile);
  return LoadBitmap(file.Bytes(), path, hint);
}

Picture LoadPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                              const PictureLoadHint& hint) {
  const LibraryMessages codec;
  if (bytes.empty()) LoadFailure(name, "the file is empty", Because(Kind::EmptyFile));
  if (std::optional<Picture> metafile = LoadMetafile(bytes, name, codec))
    return std::move(*metafile);
  return LoadBitmap(bytes, name, hint);
}

void PaintPicture(Surface& target, const Picture& picture, int x1, int y1, int width1, int height1,
                  int x2, int y2, int width2, int height2, std::uint32_t rop) {
  if (width1 == 0 || height1 == 0 || width2 == 0 || height2 == 0 || target.Empty()) return;
  switch (picture.Type()) {
    case Picture::Kind::None:
      return;
    case Picture::Kind::Bitmap:
      PaintBitmap(target, *picture.Bitmap(), picture.Alpha(), picture.PixelWidth(),
                  picture.PixelHeight(), x1, y1, width1, height1, x2, y2, width2, height2, rop);
      return;
    case Picture::Kind::Icon: {
      const Icon& icon = *picture.IconImage();
      PaintBitmap(target, icon.colour, MaskOpacity(icon), icon.colour.Width(), icon.colour.Height(),
                  x1, y1, width1, height1, x2, y2, width2, height2, rop);
      return;
    }
    case Picture::Kind::Metafile:
      picture.Metafile()->Paint(target, x1, y1, width1, height1, x2, y2, width2, height2, rop);
      return;
  }
}

void SavePicture(const Picture& picture, const std::string& path) {
  if (path.empty()) SaveFailure(path, "no file name was given", Because(Kind::NoFileName));
  switch (picture.Type()) {
    case Picture::Kind::None:
      SaveFailure(path, "there is no picture to save", Because(Kind::NothingToSave));
    case Picture::Kind::Bitmap: {
      // A bitmap decoded at a reduced size is saved as it is held.
      Replace(path, BmpFileBytes(*picture.Bitmap()));
      return;
    }
    case Picture::Kind::Metafile: {
      // There is no metafile writer: a metafile is saved drawn at its natural size on white.
      const int w = picture.PixelWidth(), h = picture.PixelHeight();
      if (w <= 0 || h <= 0)
        SaveFailure(path, "the metafile has no size", Because(Kind::NothingToSave));
      Surface canvas(w, h, RGB(255, 255, 255));
      PaintPicture(canvas, picture, 0, 0, w, h, 0, 0, w, h);
      Replace(path, BmpFileBytes(canvas));
      return;
    }
    case Picture::Kind::Icon:
      SaveIco(*picture.IconImage(), path);
      return;
  }
}

std::string DescribeContent(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 512));
  if (head.empty()) return "an empty file";
  if (cFileIcon().IsAnIconData(bytes)) return kIconFileContent;
  const auto startsWith = [&](std::string_view sig, std::size_t at = 0) {
    return head.size() >= at + sig.size() &&
           std::equal(sig.begin(), sig.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  };
  if (LooksLikeJpeg(head)) return "a JPEG picture";
  if (LooksLikePng(head)) return "a PNG picture";
  if (LooksLikeGif(head)) return "a GIF picture";
  if (LooksLikeBmp(head)) return "a BMP picture";
  if (LooksLikeWmf(head)) return "a WMF metafile";
  if (LooksLikeEmf(head)) return "an EMF metafile";
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return "a Windows program or library";
  // Other pictures, named as image readers name their kinds.
  if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)))
    return "a picture of the kind 'tiff'";
  if (startsWith("RIFF") && startsWith("WEBP", 8)) return "a picture of the kind 'webp'";
  if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
      (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t')) {
    static constexpr const char* kinds[] = {"pbm", "pgm", "ppm"};
    return std::string("a picture of the kind '") + kinds[(head[1] - '1') % 3] + "'";
  }
  const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  });
  if (text) return "a text file";
  return {};
}

int ReadPictureFrames(const std::string& path, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take) {
  const PictureFile file(path);
  return ReadPictureFrames(file.Bytes(), path, maxFrames, take);
}

int ReadPictureFrames(std::span<const std::uint8_t> bytes, const std::string& name, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take) {
  // Only a GIF can hold frames, and only Qt's reader composes them.
  if (!LooksLikeGif(bytes)) return 0;
  return RequireQtPictureModule(name).ReadFrames(bytes, name, maxFrames, take);
}
