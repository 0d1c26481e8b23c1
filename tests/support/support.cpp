/*
 * Helpers shared by tests: a temporary folder removed with its contents, whole-file reading and
 * writing, and little-endian appenders. There are also a PNG builder with surplus image data, a
 * catcher for descriptor 2, and readers that decode an image with Pillow, ImageMagick or Qt. The
 * external readers run through RunProcess and turn an unexpected result into a non-fatal test
 * failure plus an RgbaImage whose error is set. ExpectSameImage then asserts that error empty
 * before comparing pixels.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/colour.h"

namespace {

// Returns an image with no pixels and the error set, so a reader can report and return in one
// step.
RgbaImage Failed(const std::string& what) {
  ADD_FAILURE() << what;
  RgbaImage image;
  image.error = what;
  return image;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the XXXXXX in place and creates the folder; failure throws, so no test runs
  // without its folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "brx-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

// Sorted so tests can compare with a fixed list whatever order the directory yields.
std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// These append to the end, unlike the offset-taking writers in the other helpers; low byte first.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Builds a side by side RGBA PNG whose rows start with filter byte 0, then red x*4 (modulo 256),
// green 90, blue y*4, alpha 255. extraZeros zero bytes follow the last row inside the compressed
// data. For side 2 and extraZeros 3, 2*(1+8)+3 = 21 bytes are compressed.
Bytes PngWithTrailingData(int side, std::size_t extraZeros) {
  Bytes raw;
  for (int y = 0; y < side; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < side; ++x)
      raw.insert(raw.end(),
                 {static_cast<std::uint8_t>(x * 4), 90, static_cast<std::uint8_t>(y * 4), 255});
  }
  raw.resize(raw.size() + extraZeros, 0);
  // compressBound is the worst case; compress2 lowers `size` to the real length, which the resize
  // keeps.
  Bytes deflated(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(deflated.size());
  if (compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress the test rows");
  deflated.resize(size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto be32 = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  // Each chunk is a big-endian length, the type, the data, then a CRC over type and data only,
  // without the length.
  const auto chunk = [&](const char* type, const Bytes& data) {
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(static_cast<std::uint32_t>(
        crc32(0, png.data() + typeAt, static_cast<uInt>(data.size() + 4))));
  };
  Bytes header;
  // Width then height, both `side`, big-endian.
  for (int k = 0; k < 2; ++k)
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<std::uint8_t>(side >> shift));
  // Bit depth 8, colour type 6 (RGBA), compression, filter and interlace all 0.
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  chunk("IHDR", header);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return png;
}

// Flushing first keeps text buffered earlier out of the catch; the saved copy of descriptor 2 is
// what the destructor restores.
DescriptorTwoCatcher::DescriptorTwoCatcher() {
  std::fflush(nullptr);
  caught_ = ::memfd_create("stderr", MFD_CLOEXEC);
  saved_ = ::dup(STDERR_FILENO);
  if (caught_ < 0 || saved_ < 0 || ::dup2(caught_, STDERR_FILENO) < 0)
    ADD_FAILURE() << "the standard error cannot be caught: " << std::strerror(errno);
}

DescriptorTwoCatcher::~DescriptorTwoCatcher() {
  // Flushing before restoring sends stdio's buffered error text into the memory file rather than
  // the real stream.
  std::fflush(nullptr);
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  if (caught_ >= 0) ::close(caught_);
}

std::string DescriptorTwoCatcher::Text() const {
  std::fflush(nullptr);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(caught_, buffer, sizeof buffer, at);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

std::string Fixture(const std::string& relative) {
  return (std::filesystem::path(BRX_FIXTURES) / relative).string();
}

// Python's output is the size line "width height", then the raw bytes of frame 0 converted to
// RGBA.
RgbaImage ReadWithPillow(const std::string& path) {
  // Prints "width height" on a line, then the RGBA bytes.
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "im.seek(0)\n"
      "rgba = im.convert('RGBA')\n"
      "sys.stdout.buffer.write(b'%d %d\\n' % rgba.size + rgba.tobytes())\n";
  const ProcessResult run = RunProcess({"/usr/bin/python3", "-c", script, path});
  if (run.exitCode != 0) return Failed("Pillow: " + run.err);
  const auto newline = run.out.find('\n');
  if (newline == std::string::npos) return Failed("Pillow printed no size");
  RgbaImage image;
  std::istringstream(run.out.substr(0, newline)) >> image.width >> image.height;
  image.rgba.assign(run.out.begin() + static_cast<std::ptrdiff_t>(newline) + 1, run.out.end());
  // The byte count must be exactly width*height*4, which catches a short or garbled output.
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Failed("Pillow gave " + std::to_string(image.rgba.size()) + " bytes");
  }
  return image;
}

// Alpha must match everywhere; colour channels are compared only where the judge's alpha is
// nonzero, so colours under fully transparent pixels are ignored. Each ASSERT returns at once on
// failure.
void ExpectSameImage(const RgbaImage& ours, const RgbaImage& judge, const std::string& what) {
  ASSERT_EQ(ours.error, "") << what;
  ASSERT_EQ(judge.error, "") << what;
  ASSERT_EQ(ours.width, judge.width) << what;
  ASSERT_EQ(ours.height, judge.height) << what;
  int differing = 0;
  for (std::size_t i = 0; i < judge.rgba.size(); i += 4) {
    const int alpha = judge.rgba[i + 3];
    bool same = ours.rgba[i + 3] == alpha;
    for (std::size_t c = 0; c < 3 && alpha != 0; ++c)
      same = same && ours.rgba[i + c] == judge.rgba[i + c];
    if (!same) ++differing;
  }
  EXPECT_EQ(differing, 0) << what << ": pixels that differ from the judge's";
}

RgbaImage ReadWithImageMagick(const std::string& path) {
  // A PAM file: a text header up to ENDHDR, then the RGBA bytes.
  const ProcessResult run =
      RunProcess({"/usr/bin/convert", path, "-type", "TrueColorAlpha", "-depth", "8", "pam:-"});
  if (run.exitCode != 0) return Failed("ImageMagick: " + run.err);
  const std::string endHeader = "ENDHDR\n";
  const auto end = run.out.find(endHeader);
  if (end == std::string::npos) return Failed("ImageMagick wrote no PAM header");
  RgbaImage image;
  int depth = 0;
  std::istringstream header(run.out.substr(0, end));
  // Every token is read as a key; only WIDTH, HEIGHT and DEPTH take the next token as their value.
  for (std::string key; header >> key;) {
    if (key == "WIDTH") header >> image.width;
    if (key == "HEIGHT") header >> image.height;
    if (key == "DEPTH") header >> depth;
  }
  // Depth 4 means four channels, the RGBA layout the byte count below assumes.
  if (depth != 4) return Failed("ImageMagick wrote depth " + std::to_string(depth));
  image.rgba.assign(run.out.begin() + static_cast<std::ptrdiff_t>(end + endHeader.size()),
                    run.out.end());
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Failed("ImageMagick gave " + std::to_string(image.rgba.size()) + " bytes");
  }
  return image;
}

Surface ReadWithQt(const std::string& path) {
  // RGB32 drops alpha, so only colour is copied into the Surface.
  const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  Surface surface(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      surface.SetPixel(x, y,
                       RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                           static_cast<std::uint8_t>(qBlue(p))));
    }
  }
  return surface;
}

void ExpectPictureLikeQtImage(const Picture& ours, const QImage& image) {
  ASSERT_NE(ours.Bitmap(), nullptr);
  // ARGB32 is not premultiplied, so its channels compare directly with our colours and alpha.
  const QImage qt = image.convertToFormat(QImage::Format_ARGB32);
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
      // A missing alpha plane counts as 255 at every pixel.
      const int a = alpha.empty() ? 255 : alpha[i];
      const Colour c = ours.Bitmap()->Pixels()[i];
      if (c != RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                   static_cast<std::uint8_t>(qBlue(p))) ||
          a != qAlpha(p)) {
        // Only the first four differing pixels are reported one by one; the total is checked
        // below.
        if (differ < 4)
          ADD_FAILURE() << x << "," << y << " qt " << std::hex << p << " ours " << c << " " << a;
        ++differ;
      }
    }
  }
  EXPECT_EQ(differ, 0);
  // Our alpha plane must be absent exactly when every pixel of Qt's image is opaque.
  EXPECT_EQ(alpha.empty(), allOpaque);
}
