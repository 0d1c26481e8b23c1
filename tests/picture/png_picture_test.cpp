// PNG pictures are decoded by libpng straight into our storage. They must read exactly as Qt's
// reader read them before, for every colour type and depth a writer makes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <filesystem>

#include "picture/pictures.h"
#include "picture/png_picture.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

const auto* const kQt = AddQtApplication<QGuiApplication>("png_picture_test");

// A picture with every kind of pixel a writer can narrow: gradients in each channel, alpha from
// clear to opaque, and 16-bit samples whose low bytes matter for the rounding.
QImage Pattern(QImage::Format format) {
  QImage image(37, 23, QImage::Format_RGBA64);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(
          x, y,
          QColor::fromRgba64(static_cast<quint16>(x * 1777 + y * 31),
                             static_cast<quint16>(y * 2851 + x * 7),
                             static_cast<quint16>((x * y * 97) & 0xFFFF),
                             static_cast<quint16>((x + y) % 5 ? x * 1500 + y * 900 + 77 : 0)));
  return image.convertToFormat(format);
}

// Our colours and opacity as Qt's reader gives them, decoded from the same bytes.
void ExpectSameAsQt(const Bytes& png) {
  QByteArray data(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  QBuffer buffer(&data);
  const QImage qt = QImageReader(&buffer, "png").read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(qt.isNull());
  const Picture ours = DecodePngPicture(png);
  ASSERT_NE(ours.Bitmap(), nullptr);
  ASSERT_EQ(ours.Bitmap()->Width(), qt.width());
  ASSERT_EQ(ours.Bitmap()->Height(), qt.height());
  const auto alpha = ours.Alpha();
  bool allOpaque = true;
  int differ = 0;
  for (int y = 0; y < qt.height(); ++y) {
    for (int x = 0; x < qt.width(); ++x) {
      const QRgb p = qt.pixel(x, y);
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(qt.width()) +
                            static_cast<std::size_t>(x);
      allOpaque = allOpaque && qAlpha(p) == 255;
      const int a = alpha.empty() ? 255 : alpha[i];
      const Colour c = ours.Bitmap()->Pixels()[i];
      if (c != RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                   static_cast<std::uint8_t>(qBlue(p))) ||
          a != qAlpha(p)) {
        if (differ < 4)
          ADD_FAILURE() << x << "," << y << " qt " << std::hex << p << " ours " << c << " " << a;
        ++differ;
      }
    }
  }
  EXPECT_EQ(differ, 0);
  // An opaque picture carries no opacity at all.
  EXPECT_EQ(alpha.empty(), allOpaque);
}

Bytes EncodeWithQt(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return Bytes(data.begin(), data.end());
}

TEST(PngPicture, EveryKindQtWritesReadsAsQtReadsIt) {
  const struct {
    const char* name;
    QImage::Format format;
  } kinds[] = {
      {"RGBA", QImage::Format_ARGB32},       {"RGB", QImage::Format_RGB32},
      {"RGBA 16-bit", QImage::Format_RGBA64}, {"RGB 16-bit", QImage::Format_RGBX64},
      {"grey", QImage::Format_Grayscale8},   {"grey 16-bit", QImage::Format_Grayscale16},
      {"1 bit", QImage::Format_Mono},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ExpectSameAsQt(EncodeWithQt(Pattern(kind.format)));
  }
  // A palette whose colours have alpha is written with a transparency chunk.
  SCOPED_TRACE("palette with transparency");
  ExpectSameAsQt(EncodeWithQt(Pattern(QImage::Format_ARGB32)
                                  .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)));
}

// Kinds Qt does not write: interlaced, grey with alpha, a transparent colour, colour chunks.
TEST(PngPicture, KindsImageMagickWritesReadAsQtReadsThem) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const ScratchFolder scratch;
  const std::string source = (scratch / "source.png").string();
  WriteFile(source, EncodeWithQt(Pattern(QImage::Format_RGBA64)));
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kinds[] = {
      {"interlaced RGBA", {"-interlace", "PNG", "PNG32:"}},
      {"interlaced RGBA 16-bit", {"-interlace", "PNG", "PNG64:"}},
      {"grey and alpha 16-bit", {"-colorspace", "gray", "-define", "png:color-type=4", "PNG:"}},
      {"RGB with a transparent colour",
       {"-background", "black", "-alpha", "remove", "-transparent", "black", "PNG24:"}},
      {"palette of 16", {"-alpha", "off", "-colors", "16", "PNG8:"}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string out = (scratch / "out.png").string();
    std::vector<std::string> argv{"/usr/bin/convert", source};
    argv.insert(argv.end(), kind.options.begin(), kind.options.end() - 1);
    argv.push_back(kind.options.back() + out);
    const ProcessResult run = RunProcess(argv);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSameAsQt(ReadFile(out));
  }
}

// Data that goes on past the last row: a little is read as any reader reads it, and the
// picture decodes; a damaged or cut-short file says libpng's reason.
TEST(PngPicture, TrailingDataAndDamage) {
  const Bytes tail = PngWithTrailingData(64, 300'000);
  const Picture picture = DecodePngPicture(tail);
  ASSERT_NE(picture.Bitmap(), nullptr);
  EXPECT_EQ(picture.Bitmap()->Width(), 64);
  EXPECT_THROW((void)DecodePngPicture(PngWithTrailingData(64, std::size_t{256} << 20)),
               PngDataOutgrown);
  const Bytes whole = PngWithTrailingData(64, 0);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  try {
    (void)DecodePngPicture(cut);
    ADD_FAILURE() << "a cut PNG decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "libpng error: Read Error");
  }
}

}  // namespace
