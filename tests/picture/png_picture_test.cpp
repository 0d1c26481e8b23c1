// PNG pictures are decoded by libpng straight into our storage. They must read exactly as Qt's
// reader read them before, for every colour type and depth a writer makes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <zlib.h>

#include <filesystem>

#include "icon/png_data.h"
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
  ExpectPictureLikeQtImage(DecodePngPicture(png), qt);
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
               PngDataMismatch);
  const Bytes whole = PngWithTrailingData(64, 0);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  try {
    (void)DecodePngPicture(cut);
    ADD_FAILURE() << "a cut PNG decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "libpng error: Read Error");
  }
}

// A copy of `png` whose header says `width` x `height` at `depth` bits of `colourType`, its
// checksum mended so that only the size is wrong.
Bytes WithHeader(Bytes png, std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                 std::uint8_t colourType) {
  constexpr std::size_t kIhdr = 8 + 8;  // signature, IHDR's length and type
  for (int k = 0; k < 4; ++k) {
    png[kIhdr + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
    png[kIhdr + 4 + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(height >> (24 - 8 * k));
  }
  png[kIhdr + 8] = depth;
  png[kIhdr + 9] = colourType;
  const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int k = 0; k < 4; ++k)
    png[kIhdr + 13 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  return png;
}

// A small file whose header claims a picture its data cannot fill, with sizes and depths at the
// ends of their ranges: refused before any room is made for the picture, and the checks' sums
// stay in range (UBSan stops the build's tests at any overflow).
TEST(PngPicture, SizesTheDataCannotFillAreRefusedBeforeDecoding) {
  const Bytes small = PngWithTrailingData(64, 0);
  const struct {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t depth, colourType;
  } cases[] = {
      {"16320 x 12240 RGBA", 16320, 12240, 8, 6},
      {"16320 x 12240 RGBA of 16 bits", 16320, 12240, 16, 6},
      {"2^31 - 1 x 1 RGBA of 16 bits", 0x7FFFFFFF, 1, 16, 6},
      {"2^31 - 1 x 2^31 - 1 grey of 1 bit", 0x7FFFFFFF, 0x7FFFFFFF, 1, 0},
      {"2^32 - 1 x 2^32 - 1, colour type and depth unknown", 0xFFFFFFFF, 0xFFFFFFFF, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes claim = WithHeader(small, c.width, c.height, c.depth, c.colourType);
    EXPECT_FALSE(PngDataCanFillItsRows(claim));
    EXPECT_TRUE(PngDataFitsItsRows(claim));
    EXPECT_THROW((void)DecodePngPicture(claim), std::runtime_error);
  }
  // The same data under their own header are decoded.
  EXPECT_TRUE(PngDataCanFillItsRows(small));
  EXPECT_EQ(DecodePngPicture(small).Bitmap()->Width(), 64);
  try {
    (void)DecodePngPicture(WithHeader(small, 16320, 12240, 8, 6));
    ADD_FAILURE() << "decoded";
  } catch (const PngDataMismatch& e) {
    EXPECT_STREQ(e.what(), "its picture data are far too short for the size it says it has");
  }
}

}  // namespace
