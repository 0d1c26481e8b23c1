// BMP files are decoded by our own reader. They must read as Qt's reader reads them: every
// header size, bit count and compression that writers use, bottom-up and top-down rows; and a
// saved BMP is the file Qt's writer writes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <string>
#include <vector>

#include "picture/bmp_picture.h"
#include "picture/pictures.h"
#include "platform/bytes.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

// Registers a QGuiApplication for the whole program through the support helper; the pointer is
// kept only so that the call runs before the tests do.
const auto* const kQt = AddQtApplication<QGuiApplication>("bmp_picture_test");

// Reads the bytes the way Qt would, through a buffer and with the format forced to BMP; a failed
// read gives a null image, which the caller asserts against.
QImage QtRead(const Bytes& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer, "bmp").read();
}

// The same bitmap with its rows stored top row first (a negative height).
Bytes TopDown(const Bytes& bottomUp) {
  Bytes out = bottomUp;
  // Offsets 10, 18, 22 and 28 are the pixel-data offset, width, height and bit count of the file
  // and info headers, so the input needs a header laid out at those offsets and a positive height.
  const std::uint32_t offBits = bytes::U32(out, 10);
  const std::int32_t width = bytes::I32(out, 18), height = bytes::I32(out, 22);
  const std::uint16_t bits = bytes::U16(out, 28);
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16
  // bytes.
  const std::size_t stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
  // Output row y takes input row height - 1 - y, so the first stored row becomes the top one.
  for (std::int32_t y = 0; y < height; ++y)
    std::copy_n(bottomUp.begin() + offBits + static_cast<std::size_t>(height - 1 - y) * stride,
                stride, out.begin() + offBits + static_cast<std::size_t>(y) * stride);
  // Stored as a 32-bit two's-complement value, so readers see a negative height.
  bytes::SetU32(out, 22, static_cast<std::uint32_t>(-height));
  return out;
}

TEST(BmpPicture, ReadsEveryKindAsQtDoes) {
  const ScratchFolder scratch;
  const std::string d = scratch.Path().string() + "/";
  const std::string logo = Fixture("pictures/logo.png");
  // ImageMagick's writers: each header size, bit count and compression it makes.
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kinds[] = {
      {"rgb24.bmp", {"-alpha", "off", "-type", "TrueColor"}},
      {"palette8.bmp", {"-alpha", "off", "-colors", "200", "-type", "Palette"}},
      {"palette4.bmp", {"-alpha", "off", "-colors", "12", "-type", "Palette"}},
      {"mono.bmp", {"-alpha", "off", "-monochrome"}},
      {"rle8.bmp", {"-alpha", "off", "-colors", "200", "-type", "Palette", "-compress", "RLE"}},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& kind : kinds) {
    for (const char* format : {"BMP3:", "BMP2:", "BMP:"}) {
      std::vector<std::string> argv = {"/usr/bin/convert", logo};
      argv.insert(argv.end(), kind.options.begin(), kind.options.end());
      // The coder prefix goes into the file name as well as in front of the path, so the outputs
      // of the three coders do not overwrite one another.
      const std::string path = d + format + "_" + kind.name;
      argv.push_back(std::string(format) + path);
      const ProcessResult made = RunProcess(argv);
      ASSERT_EQ(made.exitCode, 0) << made.err;
      files.emplace_back(path, ReadFile(path));
    }
  }
  // With alpha: ImageMagick writes 32-bit bit fields with an alpha mask in a version 5 header.
  ASSERT_EQ(RunProcess({"/usr/bin/convert", logo, "BMP:" + d + "argb32.bmp"}).exitCode, 0);
  files.emplace_back(d + "argb32.bmp", ReadFile(d + "argb32.bmp"));
  // The first file made is the 24-bit bitmap from the BMP3 coder, whose header has the layout
  // TopDown expects.
  files.emplace_back("top-down 24-bit", TopDown(files.front().second));
  for (const char* fixture : {"pictures/rose_1bit.bmp", "pictures/rose_4bit.bmp",
                              "pictures/rose_8bit.bmp", "pictures/rose_200x100.bmp",
                              "pictures/grey150_border.bmp"})
    files.emplace_back(fixture, ReadFile(Fixture(fixture)));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const QImage qt = QtRead(bytes);
    ASSERT_FALSE(qt.isNull());
    ExpectPictureLikeQtImage(LoadPictureFromMemory(bytes, name), qt);
  }
}

TEST(BmpPicture, DamagedBitmapsAreRefusedWithTheReason) {
  const Bytes good = ReadFile(Fixture("pictures/rose_4bit.bmp"));
  // Returns a copy of the good file with one little-endian field of 2 or 4 bytes overwritten;
  // offsets 28, 30 and 46 are the bit count, compression and colours-used fields.
  const auto with = [&](std::size_t at, std::uint32_t value, int bytes) {
    Bytes b = good;
    if (bytes == 2) {
      b[at] = static_cast<std::uint8_t>(value);
      b[at + 1] = static_cast<std::uint8_t>(value >> 8);
    } else {
      bytes::SetU32(b, at, value);
    }
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"a 2-bit bitmap", with(28, 2, 2), "cannot be read"},
      {"an unknown compression", with(30, 9, 4), "cannot be read"},
      {"a table of 300 colours", with(46, 300, 4), "colour table"},
      {"pixels cut short", Bytes(good.begin(), good.end() - 200), "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only a runtime_error whose message holds the expected reason passes; a successful decode
    // fails the case, and any other exception escapes and fails the test.
    try {
      (void)DecodeBmpPicture(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(BmpPicture, SavedBmpIsTheFileQtWrites) {
  // The widths give rows of different lengths, so row padding is compared as well.
  for (const int width : {1, 2, 3, 5, 64}) {
    SCOPED_TRACE(width);
    Surface surface(width, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x)
        surface.SetPixel(x, y, RGB(static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 90),
                                   static_cast<std::uint8_t>(200 - x)));
    QImage image(width, 3, QImage::Format_RGB32);
    // 3780 dots per metre is about 96 dots per inch; Qt writes the resolution into the header, so
    // it must match what BmpFileBytes writes.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        // The pixels come from the surface, so both writers encode the same colours, including
        // green values that wrap through the 8-bit cast.
        const Colour c = surface.Row(y)[static_cast<std::size_t>(x)];
        image.setPixel(x, y, qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
      }
    QByteArray qt;
    QBuffer buffer(&qt);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(image));
    EXPECT_EQ(BmpFileBytes(surface), Bytes(qt.begin(), qt.end()));
  }
}

}  // namespace
