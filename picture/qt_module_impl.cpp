// The Qt picture module: metafiles and SVG drawings through Qt SVG (with libwmf and libemf2svg
// behind the metafiles), Qt's GIF reader for animation frames, Qt's image writers, colour names.

#include "picture/qt_module_impl.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "picture/bitmap_checks.h"
#include "picture/library_messages.h"
#include "picture/metafile.h"
#include "picture/pictures.h"
#include "picture/qt_images.h"
#include "picture/qt_module.h"
#include "picture/svg_picture.h"

namespace {

// The frames read here are a GIF's; `value` completes the kind (a limit, a frame, a size).
[[noreturn]] void LoadFailure(const std::string& path, const std::string& why,
                              PictureFailureKind kind, std::int64_t value = 0, QSize size = {}) {
  PictureFailure reason;
  reason.kind = kind;
  if (kind == PictureFailureKind::Undecodable) reason.format = "GIF";
  if (kind == PictureFailureKind::FrameUndecodable) {
    reason.frame = static_cast<int>(value);
  } else {
    reason.limit = value;
  }
  if (size.isValid()) {
    reason.width = size.width();
    reason.height = size.height();
  }
  throw PictureError("cannot load picture \"" + path + "\": " + why, 0, {}, std::move(reason));
}

// ---- Qt's messages join the loading picture's ----

// Whatever handler the process had before ours: it still hears what is not said during a load.
std::atomic<QtMessageHandler> gOtherHandler{nullptr};

void RouteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LibraryMessages* current = LibraryMessages::OnThisThread();
  if (current && type != QtFatalMsg) {
    // Notes and debugging lines are the libraries' own business; warnings explain a failure.
    if (type == QtWarningMsg || type == QtCriticalMsg) current->TakeWarning(message.toStdString());
    return;
  }
  if (const QtMessageHandler other = gOtherHandler.load()) other(type, context, message);
}

// Puts our handler on top of whatever is installed now. A handler installed after ours (a test's,
// a program's own) keeps hearing everything said outside a load.
void RouteQtMessages() {
  const QtMessageHandler previous = qInstallMessageHandler(RouteQtMessage);
  if (previous != RouteQtMessage) gOtherHandler.store(previous);
}

std::atomic<void (*)(const std::string&)> gQuietPrint{nullptr};

// ---- Qt images and our pictures ----

// A picture's opacity, one byte a pixel. It is only allocated once a pixel is not fully opaque,
// so an opaque picture, however large, carries none.
class OpacityCollector {
 public:
  explicit OpacityCollector(std::size_t pixels) : pixels_(pixels) {}
  void Set(std::size_t index, std::uint8_t alpha) {
    if (alpha != 255 && opacity_.empty()) opacity_.assign(pixels_, 255);
    if (!opacity_.empty()) opacity_[index] = alpha;
  }
  std::vector<std::uint8_t> Take() { return std::move(opacity_); }

 private:
  std::size_t pixels_;
  std::vector<std::uint8_t> opacity_;
};

// Our copy of a Qt image, converted a band of rows at a time, so the conversion never holds a
// second copy of the whole picture.
Picture BitmapPicture(const QImage& decoded, int naturalWidth, int naturalHeight) {
  const bool alpha = decoded.hasAlphaChannel();
  const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  const int w = decoded.width(), h = decoded.height();
  Surface surface(w, h);
  OpacityCollector opacity(surface.Pixels().size());
  const bool direct = decoded.format() == format;
  constexpr int kBandRows = 64;
  for (int y0 = 0; y0 < h; y0 += kBandRows) {
    const int rows = std::min(kBandRows, h - y0);
    const QImage band = direct ? decoded : decoded.copy(0, y0, w, rows).convertToFormat(format);
    for (int y = 0; y < rows; ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(band.constScanLine(direct ? y0 + y : y));
      const auto to = surface.Row(y0 + y);
      const std::size_t first = static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(w);
      for (std::size_t x = 0; x < to.size(); ++x) {
        if (alpha) opacity.Set(first + x, static_cast<std::uint8_t>(qAlpha(from[x])));
        // 0xAARRGGBB byte-swapped is 0xBBGGRRAA: one shift gives 0x00BBGGRR.
        to[x] = __builtin_bswap32(from[x]) >> 8;
      }
    }
  }
  return Picture::FromBitmap(std::move(surface), naturalWidth, naturalHeight, opacity.Take());
}

// 96 dots per inch, whatever screen there is or is not: a written file is the same everywhere.
constexpr int kDotsPerMetre = 3780;

QImage ImageFromRgba(const RgbaBitmap& image, bool alpha) {
  QImage out(image.width, image.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  out.setDotsPerMeterX(kDotsPerMetre);
  out.setDotsPerMeterY(kDotsPerMetre);
  for (int y = 0; y < image.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      line[x] = !alpha ? qRgb(p[0], p[1], p[2])
                : p[3] == 0 ? qRgba(0, 0, 0, 0)
                            : qRgba(p[0], p[1], p[2], p[3]);
    }
  }
  return out;
}

void SetAllocationLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Enough for the largest picture we accept at 4 bytes a pixel, with room for the decoder.
    const auto megabytes = static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024) + 128);
    if (QImageReader::allocationLimit() < megabytes) QImageReader::setAllocationLimit(megabytes);
  });
}

class QtPictures final : public QtPictureModule {
 public:
  Picture LoadMetafile(std::span<const std::uint8_t> bytes, bool emf) const override {
    const std::shared_ptr<const SvgMetafile> drawing = emf ? LoadEmf(bytes) : LoadWmf(bytes);
    return Picture::FromMetafile(drawing, drawing->WidthHiMetric(), drawing->HeightHiMetric());
  }

  Picture LoadSvg(std::span<const std::uint8_t> bytes, const std::string& name) const override {
    return LoadSvgDocument(bytes, name);
  }

  int ReadFrames(std::span<const std::uint8_t> bytes, const std::string& path, int maxFrames,
                 const std::function<void(const Picture&, int)>& take) const override {
    const LibraryMessages codec;
    QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    SetAllocationLimitOnce();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "gif" || reader.imageCount() <= 1) return 0;
    try {
      CheckGif(bytes);
    } catch (const std::runtime_error& e) {
      LoadFailure(path, e.what(), PictureFailureKind::Undecodable);
    }
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) LoadFailure(path, codec.Explain("its size cannot be read"), PictureFailureKind::Undecodable);
    if (OverPixelLimit({full.width(), full.height()}))
      LoadFailure(path,
                  "it measures " + std::to_string(full.width()) + " x " +
                      std::to_string(full.height()) + " pixels" + kPixelLimitText,
                  PictureFailureKind::TooManyPixels, kMaxPicturePixels, full);
    int frames = 0;
    QImage frame;
    while (reader.canRead()) {
      if (++frames > maxFrames)
        LoadFailure(path, "it has more than " + std::to_string(maxFrames) + " frames",
                    PictureFailureKind::TooManyFrames, maxFrames);
      if (!reader.read(&frame) || frame.isNull()) {
        std::string why = reader.errorString().toStdString();
        if (const std::string reason = codec.Reason(); !reason.empty()) why += ": " + reason;
        LoadFailure(path, "frame " + std::to_string(frames) + " cannot be decoded (" + why + ")",
                    PictureFailureKind::FrameUndecodable, frames);
      }
      take(BitmapPicture(frame, full.width(), full.height()), reader.nextImageDelay());
    }
    return frames;
  }

  std::vector<std::uint8_t> EncodeImage(const RgbaBitmap& image, bool png,
                                        bool alpha) const override {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "bmp");
    if (!writer.write(ImageFromRgba(image, alpha && png)))
      throw std::runtime_error(writer.errorString().toStdString());
    return {encoded.begin(), encoded.end()};
  }

  bool ParseColour(const std::string& text, Colour& colour, int& alpha) const override {
    const QColor parsed = QColor::fromString(QString::fromStdString(text));
    if (!parsed.isValid()) return false;
    colour = RGB(static_cast<std::uint8_t>(parsed.red()), static_cast<std::uint8_t>(parsed.green()),
                 static_cast<std::uint8_t>(parsed.blue()));
    alpha = parsed.alpha();
    return true;
  }

  std::shared_ptr<void> StartOffscreenGui() const override {
    if (QGuiApplication::instance()) return nullptr;
    static int argc = 3;
    static char name[] = "brennixico-cli", platformOption[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    return std::make_shared<QGuiApplication>(argc, argv);
  }

  void QuietNotes(void (*print)(const std::string&)) const override {
    gQuietPrint.store(print);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type != QtCriticalMsg && type != QtFatalMsg) return;
      if (const auto p = gQuietPrint.load()) p(message.toStdString());
    });
  }
};

}  // namespace

const QtPictureModule& TheQtPictureModule() {
  static const QtPictures module;
  static const bool routed = [] {
    LibraryMessages::SetOnEachLoad(RouteQtMessages);
    return true;
  }();
  (void)routed;
  return module;
}

Picture PictureFromImage(const QImage& image) {
  if (image.isNull()) return Picture();
  return BitmapPicture(image, image.width(), image.height());
}

QImage ImageFromSurface(const Surface& surface) {
  QImage image(surface.Width(), surface.Height(), QImage::Format_RGB32);
  image.setDotsPerMeterX(kDotsPerMetre);
  image.setDotsPerMeterY(kDotsPerMetre);
  for (int y = 0; y < surface.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto row = surface.Row(y);
    for (int x = 0; x < surface.Width(); ++x) {
      const Colour c = row[static_cast<std::size_t>(x)];
      line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  return image;
}
