// JPEG pictures are decoded by libjpeg straight into our storage, with the settings Qt's reader
// uses, so they read as Qt read them: colour, grey and CMYK, baseline and progressive.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/jpeg_picture.h"
#include "picture/pictures.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

// Qt's image readers need an application object to exist first; this one is registered for the
// whole test binary under its own name.
const auto* const kQt = AddQtApplication<QGuiApplication>("jpeg_picture_test");

// Reads the bytes through Qt's JPEG reader. A default QSize is not valid, so without `scaled` Qt
// decodes at full size; with it, Qt is asked to decode straight to that size.
QImage QtRead(const Bytes& bytes, QSize scaled = {}) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  if (scaled.isValid()) reader.setScaledSize(scaled);
  return reader.read();
}

// Builds the JPEGs to compare. Five are made by the convert tool from one PNG fixture into the
// scratch folder, one for each way of encoding, and three are stored fixtures. Each pair holds a
// name, used as the trace label and handed to the loader, and the file's bytes.
std::vector<std::pair<std::string, Bytes>> Jpegs(const ScratchFolder& scratch) {
  const std::string d = scratch.Path().string() + "/";
  const std::string logo = Fixture("pictures/logo.png");
  std::vector<std::pair<std::string, Bytes>> files;
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kinds[] = {
      {"colour.jpg", {"-quality", "90"}},
      {"subsampled.jpg", {"-quality", "70", "-sampling-factor", "2x2"}},
      {"grey.jpg", {"-colorspace", "Gray"}},
      {"cmyk.jpg", {"-colorspace", "CMYK"}},
      {"progressive.jpg", {"-interlace", "Plane"}},
  };
  for (const auto& kind : kinds) {
    // The logo is flattened onto white first, so every encoding starts from the same opaque
    // picture. Each kind's own options follow, and the output path goes last.
    std::vector<std::string> argv = {"/usr/bin/convert", logo, "-background", "white", "-flatten"};
    argv.insert(argv.end(), kind.options.begin(), kind.options.end());
    argv.push_back(d + kind.name);
    const ProcessResult made = RunProcess(argv);
    // A failed conversion is reported with convert's error output, and the loop still goes on to
    // read the file.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    files.emplace_back(kind.name, ReadFile(d + kind.name));
  }
  for (const char* fixture :
       {"pictures/rose.jpg", "pictures/rose_progressive.jpg", "pictures/photo_400x300.jpg"})
    files.emplace_back(fixture, ReadFile(Fixture(fixture)));
  return files;
}

TEST(JpegPicture, ReadsAsQtReadsIt) {
  const ScratchFolder scratch;
  // The scratch folder must outlive the loop, since Jpegs writes its files there.
  for (const auto& [name, bytes] : Jpegs(scratch)) {
    SCOPED_TRACE(name);
    const QImage qt = QtRead(bytes);
    ASSERT_FALSE(qt.isNull());
    ExpectPictureLikeQtImage(LoadPictureFromMemory(bytes, name), qt);
  }
}

// Decoded smaller, the picture has the size asked for (a side rounded up) and its natural size,
// and lies within a step of Qt's reduced picture (Qt's own shrink rounds a little differently).
TEST(JpegPicture, ReducedDecodeStaysCloseToQts) {
  const ScratchFolder scratch;
  for (const auto& [name, bytes] : Jpegs(scratch)) {
    for (const int eighths : {1, 2, 4}) {
      SCOPED_TRACE(name + " at " + std::to_string(eighths) + "/8");
      const Picture ours = DecodeJpegPicture(bytes, eighths);
      const Picture full = DecodeJpegPicture(bytes);
      // A reduced decode still reports the full picture's natural size; only its bitmap is
      // smaller.
      EXPECT_EQ(ours.PixelWidth(), full.PixelWidth());
      EXPECT_EQ(ours.PixelHeight(), full.PixelHeight());
      // Each side is rounded up. For a 400 x 300 photo at 1/8, (400 + 7) / 8 = 50 and (300 + 7) /
      // 8 = 38, where 37.5 is rounded up.
      const int w = (full.PixelWidth() * eighths + 7) / 8, h = (full.PixelHeight() * eighths + 7) / 8;
      ASSERT_EQ(ours.Bitmap()->Width(), w);
      ASSERT_EQ(ours.Bitmap()->Height(), h);
      // Qt is asked for the same reduced size and converted to 32-bit RGB, so that pixel() gives
      // channels comparable with ours.
      const QImage qt = QtRead(bytes, QSize(w, h)).convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(qt.size(), QSize(w, h));
      double sum = 0;
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Colour c = ours.Bitmap()->Row(y)[static_cast<std::size_t>(x)];
          const QRgb q = qt.pixel(x, y);
          // Each channel is compared on its own. The sum feeds only the printed mean, while the
          // largest difference is the one held to a limit.
          for (const int diff : {RedOf(c) - qRed(q), GreenOf(c) - qGreen(q), BlueOf(c) - qBlue(q)}) {
            sum += std::abs(diff);
            worst = std::max(worst, std::abs(diff));
          }
        }
      const double mean = sum / (3.0 * w * h);
      std::printf("%s at %d/8: mean difference from Qt's %.2f, largest %d\n", name.c_str(), eighths,
                  mean, worst);
      EXPECT_LE(worst, 2);
    }
  }
}

TEST(JpegPicture, OrientationTagIsReadFromAnyBytes) {
  const Bytes photo = ReadFile(Fixture("pictures/photo_400x300.jpg"));
  EXPECT_EQ(JpegOrientation(photo), 1);
  // A hand-made Exif block: big-endian TIFF, one entry, orientation 6.
  const Bytes exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                      'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                      0, 6, 0, 0, 0, 0, 0xFF, 0xD9};
  EXPECT_EQ(JpegOrientation(exif), 6);
  // Every prefix of the block, from empty up to one byte short, must still give an orientation of
  // 1 or more.
  for (std::size_t cut = 0; cut < exif.size(); ++cut)
    EXPECT_GE(JpegOrientation(Bytes(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(cut))), 1);
}

}  // namespace
