#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "picture/pictures.h"
#include "platform/bytes.h"
#include "convert/imagelist.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Metafiles with text need Qt's fonts, which need an application object.
const auto* const kQt = AddQtApplication<QGuiApplication>("picture_tests");

std::string LoadError(const std::string& path) {
  try {
    (void)LoadPicture(path);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "";
}

// The kind of failure the load gave, with its values; kind Unspecified when it loaded.
PictureFailure LoadReason(const std::string& path) {
  try {
    (void)LoadPicture(path);
  } catch (const PictureError& e) {
    return e.Reason();
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

struct SizeCase {
  const char* file;
  Picture::Kind kind;
  std::int32_t himetricW, himetricH;  // Width/Height as loaded
  int pixelW, pixelH;                 // ScaleX/ScaleY of them
};

TEST(LoadPicture, EveryFixtureLoadsWithItsNaturalSize) {
  using K = Picture::Kind;
  // Bitmaps: pixels at 96 dpi (sizes as ImageMagick's identify reports them). Metafiles: the
  // placeable header's rectangle at its units to the inch (WMF), the frame (EMF).
  const SizeCase cases[] = {
      {"pictures/circle_transparent.gif", K::Bitmap, 1693, 1693, 64, 64},
      {"pictures/grey150_border.bmp", K::Bitmap, 1270, 1270, 48, 48},
      {"pictures/logo.png", K::Bitmap, 8467, 6350, 320, 240},
      {"pictures/photo_400x300.jpg", K::Bitmap, 10583, 7938, 400, 300},
      {"pictures/rose.jpg", K::Bitmap, 1852, 1217, 70, 46},
      {"pictures/rose_progressive.jpg", K::Bitmap, 1852, 1217, 70, 46},
      {"pictures/rose_1bit.bmp", K::Bitmap, 1852, 1217, 70, 46},
      {"pictures/rose_4bit.bmp", K::Bitmap, 1852, 1217, 70, 46},
      {"pictures/rose_8bit.bmp", K::Bitmap, 1852, 1217, 70, 46},
      {"pictures/rose_200x100.bmp", K::Bitmap, 5292, 2646, 200, 100},
      {"pictures/rose_200x100.dib", K::Bitmap, 5292, 2646, 200, 100},
      {"metafiles/badge.wmf", K::Metafile, 2538, 2538, 96, 96},
      {"metafiles/shapes.wmf", K::Metafile, 5290, 3173, 200, 120},
      {"metafiles/badge.emf", K::Metafile, 2599, 2599, 98, 98},
      {"metafiles/shapes.emf", K::Metafile, 5299, 3199, 200, 121},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Picture p = LoadPicture(Fixture(c.file));
    EXPECT_EQ(p.Type(), c.kind);
    EXPECT_EQ(p.Width(), c.himetricW);
    EXPECT_EQ(p.Height(), c.himetricH);
    EXPECT_EQ(ScaleX(p.Width()), c.pixelW);
    EXPECT_EQ(ScaleY(p.Height()), c.pixelH);
    EXPECT_EQ(p.PixelWidth(), c.pixelW);
    EXPECT_EQ(p.PixelHeight(), c.pixelH);
    if (c.kind == K::Bitmap) {
      const RgbaImage peer = ReadWithPillow(Fixture(c.file));
      EXPECT_EQ(peer.width, c.pixelW);
      EXPECT_EQ(peer.height, c.pixelH);
    }
  }
}

struct PixelCase {
  std::string path;
  int maxDifference;  // largest channel difference allowed against Pillow
};

// Pictures the fixtures lack, written by Pillow, 150 x 130 so that they run over several bands
// of rows: straight alpha (opaque, partly and fully transparent pixels), grey levels, a palette
// with a transparent entry, and 8-bit and grey JPEGs.
std::vector<std::string> PillowWrittenPictures(const std::string& folder) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "w, h = 150, 130\n"
      "rgba = Image.new('RGBA', (w, h))\n"
      "rgba.putdata([(x, y, (x * y) % 256, 255 if y < 40 else (x + y) % 256) for y in range(h) "
      "for x in range(w)])\n"
      "rgba.save(d + '/alpha.png')\n"
      "grey = Image.new('L', (w, h))\n"
      "grey.putdata([(x * 3 + y * 5) % 256 for y in range(h) for x in range(w)])\n"
      "grey.save(d + '/grey.png')\n"
      "grey.save(d + '/grey.jpg', quality=90)\n"
      "pal = grey.quantize(16)\n"
      "pal.save(d + '/palette.png', transparency=3)\n"
      "rgba.convert('RGB').save(d + '/colour.jpg', quality=90)\n";
  const ProcessResult python = RunProcess({"/usr/bin/python3", "-c", script, folder});
  EXPECT_EQ(python.exitCode, 0) << python.err;
  return {folder + "/alpha.png", folder + "/grey.png", folder + "/palette.png",
          folder + "/grey.jpg", folder + "/colour.jpg"};
}

TEST(LoadPicture, BitmapPixelsAgreeWithPillow) {
  // Lossless formats must agree exactly, transparency included. JPEG decoders may round the
  // inverse DCT and the colour conversion differently; here both sides use libjpeg-turbo and
  // agree exactly too (measured), so a small allowance only absorbs other builds.
  std::vector<PixelCase> cases = {
      {Fixture("pictures/rose_200x100.bmp"), 0},
      {Fixture("pictures/rose_200x100.dib"), 0},
      {Fixture("pictures/rose_1bit.bmp"), 0},
      {Fixture("pictures/rose_4bit.bmp"), 0},
      {Fixture("pictures/rose_8bit.bmp"), 0},  // 8-bit run-length compressed
      {Fixture("pictures/grey150_border.bmp"), 0},
      {Fixture("pictures/circle_transparent.gif"), 0},
      {Fixture("pictures/logo.png"), 0},
      {Fixture("pictures/rose.jpg"), 2},
      {Fixture("pictures/rose_progressive.jpg"), 2},
      {Fixture("pictures/photo_400x300.jpg"), 2},
  };
  const ScratchFolder scratch;
  for (const std::string& path : PillowWrittenPictures(scratch.Path().string()))
    cases.push_back({path, path.ends_with(".jpg") ? 2 : 0});
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.path);
    const Picture p = LoadPicture(c.path);
    const RgbaImage peer = ReadWithPillow(c.path);
    ASSERT_EQ(p.Type(), Picture::Kind::Bitmap);
    const Surface& bits = *p.Bitmap();
    ASSERT_EQ(bits.Width(), peer.width);
    ASSERT_EQ(bits.Height(), peer.height);
    const auto alpha = p.Alpha();
    int worst = 0, alphaMismatches = 0;
    for (int y = 0; y < peer.height; ++y) {
      for (int x = 0; x < peer.width; ++x) {
        const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(peer.width) +
                       static_cast<std::size_t>(x);
        const int a = alpha.empty() ? 255 : alpha[i];
        if (a != peer.Channel(x, y, 3)) ++alphaMismatches;
        if (a == 0) continue;  // the colour of a transparent pixel means nothing
        const auto colour = static_cast<Colour>(bits.Point(x, y));
        worst = std::max({worst, std::abs(RedOf(colour) - peer.Channel(x, y, 0)),
                          std::abs(GreenOf(colour) - peer.Channel(x, y, 1)),
                          std::abs(BlueOf(colour) - peer.Channel(x, y, 2))});
      }
    }
    EXPECT_EQ(alphaMismatches, 0);
    EXPECT_LE(worst, c.maxDifference);
  }
}

TEST(LoadPicture, ADibWithoutItsFileHeaderLoadsLikeTheWholeFile) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  for (const char* f :
       {"pictures/rose_200x100.dib", "pictures/rose_8bit.bmp", "pictures/rose_1bit.bmp"}) {
    SCOPED_TRACE(f);
    const auto whole = ReadFile(Fixture(f));
    const std::string path = folder + "/bare.dib";
    WriteFile(path, {whole.begin() + 14, whole.end()});
    const Picture bare = LoadPicture(path), full = LoadPicture(Fixture(f));
    ASSERT_EQ(bare.Type(), Picture::Kind::Bitmap);
    EXPECT_EQ(*bare.Bitmap(), *full.Bitmap());
  }
}

TEST(LoadPicture, GifTransparentPixelsKeepTheBoxBackground) {
  const std::string file = Fixture("pictures/circle_transparent.gif");
  const Picture p = LoadPicture(file);
  const RgbaImage peer = ReadWithPillow(file);
  const Colour background = RGB(1, 2, 3);
  Surface box(64, 64, background);
  PaintPicture(box, p, 0, 0, 64, 64, 0, 0, 64, 64);
  int transparent = 0, opaque = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const auto got = static_cast<Colour>(box.Point(x, y));
      if (peer.Channel(x, y, 3) == 0) {
        ++transparent;
        EXPECT_EQ(got, background) << x << "," << y;
      } else {
        ++opaque;
        EXPECT_EQ(got, RGB(peer.Channel(x, y, 0), peer.Channel(x, y, 1), peer.Channel(x, y, 2)))
            << x << "," << y;
      }
    }
  }
  EXPECT_GT(transparent, 500);
  EXPECT_GT(opaque, 500);
}

// ---------------------------------------------------------------------------------------------
// Metafiles against a rendering of the SVG they were exported from.

struct Difference {
  double meanPerChannel = 0;  // mean absolute difference over all pixels and channels
  double shareOff = 0;        // share of pixels with a channel off by more than 64
};

Difference Compare(const Surface& ours, const RgbaImage& reference) {
  Difference d;
  std::int64_t sum = 0, off = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      // The reference has transparent areas: compose it on white, as ours is drawn on white.
      const int a = reference.Channel(x, y, 3);
      const auto c = static_cast<Colour>(ours.Point(x, y));
      const int mine[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
      int worst = 0;
      for (int k = 0; k < 3; ++k) {
        const int ref = (reference.Channel(x, y, k) * a + 255 * (255 - a) + 127) / 255;
        const int diff = std::abs(ref - mine[k]);
        sum += diff;
        worst = std::max(worst, diff);
      }
      if (worst > 64) ++off;
    }
  }
  const double pixels = static_cast<double>(reference.width) * reference.height;
  d.meanPerChannel = static_cast<double>(sum) / (pixels * 3);
  d.shareOff = static_cast<double>(off) / pixels;
  return d;
}

TEST(LoadPicture, MetafilesDrawLikeTheirReference) {
  // Measured here (printed below): mean 0.16 / 0.22 (WMF badge / shapes), 0.11 / 0.12 (EMF), and
  // no pixel off by more than 64. The limits sit above that and below what a washed-out or
  // off-colour drawing gives, which the same comparison is shown to catch; the share of pixels
  // far off also catches the open line of shapes.emf drawn closed (0.0075).
  constexpr double kMaxMean = 1.5, kMaxShare = 0.002;
  const char* cases[][2] = {
      {"metafiles/badge.wmf", "metafiles/badge.reference.png"},
      {"metafiles/shapes.wmf", "metafiles/shapes.reference.png"},
      {"metafiles/badge.emf", "metafiles/badge.reference.png"},
      {"metafiles/shapes.emf", "metafiles/shapes.reference.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const Picture p = LoadPicture(Fixture(c[0]));
    const RgbaImage reference = ReadWithPillow(Fixture(c[1]));
    // Drawn at its natural size; where the metafile's frame leaves a little more room than the
    // SVG's page (badge.emf: 98 pixels for 96), the reference's area is compared.
    const int w = p.PixelWidth(), h = p.PixelHeight();
    ASSERT_GE(w, reference.width);
    ASSERT_GE(h, reference.height);
    ASSERT_LE(w, reference.width + 2);
    ASSERT_LE(h, reference.height + 2);
    Surface canvas(w, h, RGB(255, 255, 255));
    PaintPicture(canvas, p, 0, 0, w, h, 0, 0, w, h);
    const Difference d = Compare(canvas, reference);
    std::printf("%s: mean difference %.2f per channel, %.4f of pixels off by more than 64\n", c[0],
                d.meanPerChannel, d.shareOff);
    EXPECT_LE(d.meanPerChannel, kMaxMean);
    EXPECT_LE(d.shareOff, kMaxShare);

    // The measure's own check: half-transparent fills (washed out) and colours a few steps off
    // (named colours in place of exact ones) fail it.
    Surface washed = canvas, shifted = canvas;
    for (auto& px : washed.Pixels())
      px = RGB(static_cast<std::uint8_t>((RedOf(px) + 255) / 2),
               static_cast<std::uint8_t>((GreenOf(px) + 255) / 2),
               static_cast<std::uint8_t>((BlueOf(px) + 255) / 2));
    for (auto& px : shifted.Pixels())
      if (px != RGB(255, 255, 255))
        px = RGB(static_cast<std::uint8_t>(std::min(255, RedOf(px) + 35)), GreenOf(px),
                 static_cast<std::uint8_t>(std::max(0, BlueOf(px) - 25)));
    const Difference dw = Compare(washed, reference), ds = Compare(shifted, reference);
    std::printf("  washed out: %.2f / %.4f; colours shifted: %.2f / %.4f\n", dw.meanPerChannel,
                dw.shareOff, ds.meanPerChannel, ds.shareOff);
    EXPECT_GT(dw.meanPerChannel, kMaxMean);
    EXPECT_GT(ds.meanPerChannel, kMaxMean);
  }
}

// A WMF written record by record, to see each kind of shape land where GDI puts it.
class WmfWriter {
 public:
  void Record(std::uint16_t function, std::initializer_list<std::int32_t> words) {
    Put32(static_cast<std::uint32_t>(3 + words.size()));
    Put16(function);
    for (std::int32_t w : words) Put16(static_cast<std::uint16_t>(w));
  }
  void RecordBytes(std::uint16_t function, const std::vector<std::uint16_t>& words) {
    Put32(static_cast<std::uint32_t>(3 + words.size()));
    Put16(function);
    for (std::uint16_t w : words) Put16(w);
  }
  static std::vector<std::int32_t> ColourWords(Colour c) {
    return {static_cast<std::int32_t>(c & 0xFFFF), static_cast<std::int32_t>(c >> 16)};
  }
  std::vector<std::uint8_t> File(int width, int height, int unitsPerInch, int objects) const {
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const std::uint16_t placeable[10] = {0xCDD7,
                                         0x9AC6,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint16_t>(width),
                                         static_cast<std::uint16_t>(height),
                                         static_cast<std::uint16_t>(unitsPerInch),
                                         0,
                                         0};
    std::uint16_t sum = 0;
    for (std::uint16_t w : placeable) put16(w), sum ^= w;
    put16(sum);
    const auto words = static_cast<std::uint32_t>(9 + body_.size() / 2 + 3);
    for (std::uint32_t w : {1u, 9u, 0x0300u}) put16(w);
    put16(words & 0xFFFF), put16(words >> 16);
    put16(static_cast<std::uint32_t>(objects));
    put16(64), put16(0), put16(0);
    out.insert(out.end(), body_.begin(), body_.end());
    for (std::uint32_t w : {3u, 0u, 0u}) put16(w);  // end of file
    return out;
  }

 private:
  void Put16(std::uint16_t v) {
    body_.push_back(static_cast<std::uint8_t>(v));
    body_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v)), Put16(static_cast<std::uint16_t>(v >> 16));
  }
  std::vector<std::uint8_t> body_;
};

TEST(LoadPicture, WmfShapesAndTextLandWhereTheRecordsPutThem) {
  WmfWriter w;
  w.Record(0x0103, {8});         // anisotropic mapping
  w.Record(0x020B, {0, 0});      // window origin
  w.Record(0x020C, {100, 260});  // window extent 260 x 100 units
  auto brush = [&](Colour c) {
    auto cw = WmfWriter::ColourWords(c);
    w.Record(0x02FC, {0, cw[0], cw[1], 0});
  };
  brush(RGB(255, 0, 0));              // object 0
  brush(RGB(0, 0, 255));              // object 1
  brush(RGB(0, 160, 0));              // object 2
  w.Record(0x02FA, {5, 0, 0, 0, 0});  // object 3: no pen
  std::vector<std::uint16_t> font = {
      static_cast<std::uint16_t>(-40), 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0};
  font.resize(9 + 16, 0);
  const char face[] = "Arial";
  for (std::size_t i = 0; i < sizeof face - 1; ++i)
    font[9 + i / 2] = static_cast<std::uint16_t>(
        font[9 + i / 2] | (static_cast<std::uint8_t>(face[i]) << (8 * (i % 2))));
  w.RecordBytes(0x02FB, font);  // object 4: a 40-unit bold font
  w.Record(0x012D, {3});
  w.Record(0x012D, {0});
  w.Record(0x041B, {80, 60, 20, 20});  // rectangle 20,20 - 60,80 in red
  w.Record(0x012D, {1});
  w.Record(0x0418, {50, 110, 10, 70});  // ellipse in the box 70,10 - 110,50, blue
  w.Record(0x012D, {2});
  // Pie in the box 120,10 - 200,90 from the radial at 0 degrees counter-clockwise to the one at
  // 90 degrees: the upper right quarter, green.
  w.Record(0x081A, {10, 160, 50, 200, 90, 200, 10, 120});
  w.Record(0x012D, {4});
  w.Record(0x0102, {1});  // transparent text background
  auto black = WmfWriter::ColourWords(RGB(0, 0, 0));
  w.Record(0x0209, {black[0], black[1]});
  w.Record(0x0521, {2, 'H' | ('I' << 8), 55, 70});  // "HI" with its top left at 70,55
  // A 2 x 2 bitmap (red, green over blue, yellow) stretched over 210,55 - 250,95.
  std::vector<std::uint16_t> dib = {
      0xCC0020 & 0xFFFF, 0xCC0020 >> 16, 0, 2, 2, 0, 0, 40, 40, 55, 210};
  const std::uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24};
  const std::uint8_t rows[16] = {255, 0, 0,   0, 255, 255, 0, 0,   // bottom row: blue, yellow (BGR)
                                 0,   0, 255, 0, 255, 0,   0, 0};  // top row: red, green
  std::vector<std::uint8_t> bytes(header, header + 40);
  bytes.insert(bytes.end(), rows, rows + 16);
  for (std::size_t i = 0; i < bytes.size(); i += 2)
    dib.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  w.RecordBytes(0x0F43, dib);
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  const std::string path = folder + "/shapes.wmf";
  WriteFile(path, w.File(260, 100, 96, 5));

  const Picture p = LoadPicture(path);
  ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
  EXPECT_EQ(p.PixelWidth(), 260);
  EXPECT_EQ(p.PixelHeight(), 100);
  Surface canvas(260, 100, RGB(255, 255, 255));
  PaintPicture(canvas, p, 0, 0, 260, 100, 0, 0, 260, 100);
  const Colour white = RGB(255, 255, 255);
  struct Probe {
    int x, y;
    Colour colour;
    const char* what;
  } probes[] = {
      {40, 50, RGB(255, 0, 0), "inside the rectangle"},
      {15, 50, white, "left of the rectangle"},
      {90, 30, RGB(0, 0, 255), "centre of the ellipse"},
      {73, 13, white, "corner of the ellipse's box"},
      {175, 35, RGB(0, 160, 0), "upper right quarter of the pie"},
      {140, 35, white, "upper left quarter"},
      {175, 70, white, "lower right quarter"},
      {140, 70, white, "lower left quarter"},
      {205, 60, white, "left of the bitmap"},
      {220, 65, RGB(255, 0, 0), "bitmap, top left"},
      {240, 65, RGB(0, 255, 0), "bitmap, top right"},
      {220, 85, RGB(0, 0, 255), "bitmap, bottom left"},
      {240, 85, RGB(255, 255, 0), "bitmap, bottom right"},
  };
  for (const Probe& pr : probes)
    EXPECT_EQ(static_cast<Colour>(canvas.Point(pr.x, pr.y)), pr.colour) << pr.what;
  // The text: dark pixels below its top edge and none above it.
  int above = 0, inside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 60; x < 120; ++x) {
      const auto c = static_cast<Colour>(canvas.Point(x, y));
      if (c == white || RedOf(c) > 100 || GreenOf(c) > 100 || BlueOf(c) > 100) continue;
      (y < 53 ? above : inside) += 1;
    }
  EXPECT_EQ(above, 0);
  EXPECT_GT(inside, 80);
}

// ---------------------------------------------------------------------------------------------

double MeanDifference(const Surface& a, const Surface& b) {
  std::int64_t sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const auto p = static_cast<Colour>(a.Point(x, y)), q = static_cast<Colour>(b.Point(x, y));
      sum += std::abs(RedOf(p) - RedOf(q)) + std::abs(GreenOf(p) - GreenOf(q)) +
             std::abs(BlueOf(p) - BlueOf(q));
    }
  return static_cast<double>(sum) / (3.0 * a.Width() * a.Height());
}

TEST(LoadPicture, JpegDecodedSmallerForASmallDrawingKeepsItsNaturalSize) {
  const std::string file = Fixture("pictures/photo_400x300.jpg");
  const Picture full = LoadPicture(file);
  struct Case {
    int draw;              // hinted drawing size, square
    int bitmapW, bitmapH;  // decoded: the smallest 1/2, 1/4, 1/8 leaving twice the drawing
  } cases[] = {{0, 400, 300}, {16, 50, 38}, {32, 100, 75}, {48, 200, 150}, {200, 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    const Picture p = LoadPicture(file, PictureLoadHint{c.draw, c.draw});
    EXPECT_EQ(p.Bitmap()->Width(), c.bitmapW);
    EXPECT_EQ(p.Bitmap()->Height(), c.bitmapH);
    EXPECT_EQ(p.Width(), full.Width());
    EXPECT_EQ(p.Height(), full.Height());
    const int size = c.draw ? c.draw : 48;
    // The whole picture in natural coordinates, shrunk both ways, comes out nearly the same;
    // and a piece cropped in natural coordinates lands on the same place of the picture.
    Surface fromFull(size, size), fromHinted(size, size);
    PaintPicture(fromFull, full, 0, 0, size, size, 0, 0, 400, 300);
    PaintPicture(fromHinted, p, 0, 0, size, size, 0, 0, 400, 300);
    const double mean = MeanDifference(fromFull, fromHinted);
    std::printf("hint %d: mean difference of the %dx%d shrink %.2f\n", c.draw, size, size, mean);
    EXPECT_LE(mean, 1.5);
    Surface pieceFull(size, size), pieceHinted(size, size);
    PaintPicture(pieceFull, full, 0, 0, size, size, 100, 80, 200, 200);
    PaintPicture(pieceHinted, p, 0, 0, size, size, 100, 80, 200, 200);
    EXPECT_LE(MeanDifference(pieceFull, pieceHinted), 2.0);
  }
}

// Phones store a portrait photo sideways with an orientation tag; the picture loads upright
// (as Pillow's exif_transpose turns it), whole or decoded smaller for a small drawing.
TEST(LoadPicture, JpegOrientationTagTurnsThePictureUpright) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  // 640 x 384 stored, in four quadrants of red, green / blue, yellow; one file for each of the
  // eight orientations, and Pillow's upright version of each as PNG.
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageOps\n"
      "d = sys.argv[1]\n"
      "im = Image.new('RGB', (640, 384))\n"
      "for box, c in [((0, 0, 320, 192), (255, 0, 0)), ((320, 0, 640, 192), (0, 255, 0)),\n"
      "               ((0, 192, 320, 384), (0, 0, 255)), ((320, 192, 640, 384), (255, 255, 0))]:\n"
      "    im.paste(c, box)\n"
      "for n in range(1, 9):\n"
      "    exif = Image.Exif()\n"
      "    exif[0x0112] = n\n"
      "    im.save('%s/o%d.jpg' % (d, n), quality=95, exif=exif)\n"
      "    ImageOps.exif_transpose(Image.open('%s/o%d.jpg' % (d, n))).save('%s/o%d.png' % (d, "
      "n))\n";
  const ProcessResult python = RunProcess({"/usr/bin/python3", "-c", script, folder});
  ASSERT_EQ(python.exitCode, 0) << python.err;
  for (int n = 1; n <= 8; ++n) {
    const std::string base = folder + "/o" + std::to_string(n);
    const RgbaImage upright = ReadWithPillow(base + ".png");
    for (int draw : {0, 48}) {
      SCOPED_TRACE("orientation " + std::to_string(n) + ", drawn at " + std::to_string(draw));
      const Picture p = LoadPicture(base + ".jpg", PictureLoadHint{draw, draw});
      ASSERT_EQ(p.Type(), Picture::Kind::Bitmap);
      ASSERT_EQ(p.PixelWidth(), upright.width);
      ASSERT_EQ(p.PixelHeight(), upright.height);
      // Decoded at a quarter for the small drawing (still twice its size), turned as well.
      const int reduce = draw ? 4 : 1;
      EXPECT_EQ(p.Bitmap()->Width(), upright.width / reduce);
      EXPECT_EQ(p.Bitmap()->Height(), upright.height / reduce);
      // Each quadrant, shrunk to one pixel, has the colour Pillow's upright picture has there.
      Surface quadrants(2, 2);
      PaintPicture(quadrants, p, 0, 0, 2, 2, 0, 0, p.PixelWidth(), p.PixelHeight());
      for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
          const auto got = static_cast<Colour>(quadrants.Point(qx, qy));
          const int x = upright.width / 4 + qx * upright.width / 2;
          const int y = upright.height / 4 + qy * upright.height / 2;
          EXPECT_NEAR(RedOf(got), upright.Channel(x, y, 0), 8) << qx << "," << qy;
          EXPECT_NEAR(GreenOf(got), upright.Channel(x, y, 1), 8) << qx << "," << qy;
          EXPECT_NEAR(BlueOf(got), upright.Channel(x, y, 2), 8) << qx << "," << qy;
        }
    }
  }
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x, bool bigEndian) {
  for (int k = 0; k < 4; ++k)
    v[at + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(bigEndian ? x >> (24 - 8 * k) : x >> (8 * k));
}

// Headers that claim a size, with hardly any pixel data behind them.
std::vector<std::uint8_t> BmpHeader(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v(54 + 64, 0);
  v[0] = 'B', v[1] = 'M';
  Put32(v, 2, static_cast<std::uint32_t>(v.size()), false);
  Put32(v, 10, 54, false);
  Put32(v, 14, 40, false);
  Put32(v, 18, w, false);
  Put32(v, 22, h, false);
  v[26] = 1, v[28] = 24;
  return v;
}
std::vector<std::uint8_t> PngHeader(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', 13,  10,  26,  10,
                                 0,    0,   0,   13,  'I', 'H', 'D', 'R'};
  v.resize(16 + 13 + 4, 0);
  Put32(v, 16, w, true);
  Put32(v, 20, h, true);
  v[24] = 8, v[25] = 2;  // 8 bits, RGB
  Put32(v, 29, Crc32(v.data() + 12, 17), true);
  // An empty data chunk and the end chunk, so the header can be read through.
  for (const char* type : {"IDAT", "IEND"}) {
    const std::size_t at = v.size();
    v.resize(at + 12, 0);
    std::copy(type, type + 4, v.begin() + static_cast<std::ptrdiff_t>(at + 4));
    Put32(v, at + 8, Crc32(v.data() + at + 4, 4), true);
  }
  return v;
}
std::vector<std::uint8_t> GifHeader(std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> v = {'G',
                                 'I',
                                 'F',
                                 '8',
                                 '9',
                                 'a',
                                 static_cast<std::uint8_t>(w),
                                 static_cast<std::uint8_t>(w >> 8),
                                 static_cast<std::uint8_t>(h),
                                 static_cast<std::uint8_t>(h >> 8),
                                 0,
                                 0,
                                 0,
                                 0x2C,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(w),
                                 static_cast<std::uint8_t>(w >> 8),
                                 static_cast<std::uint8_t>(h),
                                 static_cast<std::uint8_t>(h >> 8),
                                 0,
                                 2,
                                 0,
                                 0x3B};
  return v;
}

// A GIF whose screen measures screenW x screenH with a 1 x 1 picture on it.
std::vector<std::uint8_t> GifScreen(std::uint16_t screenW, std::uint16_t screenH) {
  std::vector<std::uint8_t> v = GifHeader(1, 1);
  v[6] = static_cast<std::uint8_t>(screenW), v[7] = static_cast<std::uint8_t>(screenW >> 8);
  v[8] = static_cast<std::uint8_t>(screenH), v[9] = static_cast<std::uint8_t>(screenH >> 8);
  return v;
}
// A JPEG whose frame header (after an APP0 segment) claims w x h.
std::vector<std::uint8_t> JpegHeader(std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> v = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8};
  for (std::uint16_t x : {h, w}) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
  }
  v.insert(v.end(), {1, 1, 0x11, 0, 0xFF, 0xD9});
  return v;
}
// An OS/2 BMP: the 12-byte header with 16-bit sizes.
std::vector<std::uint8_t> Os2BmpHeader(std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> v = BmpHeader(1, 1);
  Put32(v, 14, 12, false);
  v[18] = static_cast<std::uint8_t>(w), v[19] = static_cast<std::uint8_t>(w >> 8);
  v[20] = static_cast<std::uint8_t>(h), v[21] = static_cast<std::uint8_t>(h >> 8);
  v[22] = 1, v[23] = 0, v[24] = 24, v[25] = 0;
  return v;
}
// An EMF of one rectangle whose frame is `mm` millimetres square.
std::vector<std::uint8_t> EmfFrame(std::uint32_t mm) {
  std::vector<std::uint8_t> v;
  for (std::uint32_t x : {1u,
                          88u,
                          0u,
                          0u,
                          mm * 3780 / 1000,
                          mm * 3780 / 1000,
                          0u,
                          0u,
                          mm * 100,
                          mm * 100,
                          0x464D4520u,
                          0x10000u,
                          132u,
                          3u,
                          4u,
                          0u,
                          0u,
                          0u,
                          1000u,
                          1000u,
                          264u,
                          264u,
                          43u,
                          24u,
                          0u,
                          0u,
                          10u,
                          10u,
                          14u,
                          20u,
                          0u,
                          16u,
                          20u})
    bytes::PutU32(v, x);
  return v;
}

TEST(LoadPicture, PicturesOverTwoHundredMegapixelsAreRefusedBeforeDecoding) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  std::vector<std::uint8_t> headerless = BmpHeader(100000, 100000);
  headerless.erase(headerless.begin(), headerless.begin() + 14);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* size;  // as the message gives it; none: within the limit, refused for its data
  } cases[] = {
      {"wide.bmp", BmpHeader(20000, 10001), "20000 x 10001"},
      {"wide.png", PngHeader(20000, 10001), "20000 x 10001"},
      {"wide.gif", GifHeader(20000, 10001), "20000 x 10001"},
      {"limit.bmp", BmpHeader(16320, 12240), nullptr},
      {"square.bmp", BmpHeader(14142, 14142), nullptr},
      {"os2.bmp", Os2BmpHeader(65535, 65535), "65535 x 65535"},
      {"long.bmp", BmpHeader(2147483647, 1), "2147483647 x 1"},
      {"headerless.dib", headerless, "100000 x 100000"},
      {"screen.gif", GifScreen(65535, 65535), "65535 x 65535"},
      {"long.png", PngHeader(2147483647, 1), "2147483647 x 1"},
      {"large.jpg", JpegHeader(60000, 60000), "60000 x 60000"},
      {"poster.emf", EmfFrame(4000), "15118 x 15118"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    WriteFile(path, c.bytes);
    const std::string error = LoadError(path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    if (c.size) {
      EXPECT_NE(error.find(std::string(c.size) + " pixels, more than the 200 megapixels"),
                std::string::npos)
          << error;
      const PictureFailure reason = LoadReason(path);
      EXPECT_EQ(reason.kind, PictureFailureKind::TooManyPixels);
      EXPECT_EQ(std::to_string(reason.width) + " x " + std::to_string(reason.height), c.size);
      EXPECT_EQ(reason.limit, 200'000'000);
    } else {
      EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    }
  }
}

// PNG data that goes on past the last row is read when there is a little of it; data that
// inflates to far more than the rows (compressed zeros: a megabyte of them makes a gigabyte,
// which the decoder would spend seconds on) is refused with its own reason.
TEST(LoadPicture, PngDataFarBeyondItsRowsIsRefused) {
  const ScratchFolder scratch;
  const std::string small = (scratch.Path() / "small_tail.png").string();
  WriteFile(small, PngWithTrailingData(64, 100));
  const Picture picture = LoadPicture(small);
  ASSERT_NE(picture.Bitmap(), nullptr);
  EXPECT_EQ(picture.Bitmap()->Point(8, 4), static_cast<std::int32_t>(RGB(32, 90, 16)));
  for (const int side : {64, 1500}) {
    SCOPED_TRACE(side);
    const std::string bomb = (scratch.Path() / "bomb.png").string();
    WriteFile(bomb, PngWithTrailingData(side, std::size_t{256} << 20));
    const std::string error = LoadError(bomb);
    EXPECT_NE(error.find("its picture data inflates to far more than its rows hold"),
              std::string::npos)
        << error;
  }
}

// Qt's image readers and libpng have their say about a damaged file on Qt's message handler and
// on the standard error; neither may reach the user as it is. The codec's reason is in ours.
TEST(LoadPicture, CodecComplaintsBecomePartOfOurOneMessage) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  const auto logo = ReadFile(Fixture("pictures/logo.png"));
  // A PNG whose compressed data is not zlib's, under a right checksum: only the decoder can
  // tell. Its signature and header, then the data and end chunks.
  std::vector<std::uint8_t> garbage = PngHeader(64, 64);
  garbage.resize(33);
  const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    const std::size_t at = garbage.size();
    garbage.resize(at + 4);
    Put32(garbage, at, static_cast<std::uint32_t>(data.size()), true);
    data.insert(data.begin(), type, type + 4);
    garbage.insert(garbage.end(), data.begin(), data.end());
    garbage.resize(garbage.size() + 4);
    Put32(garbage, garbage.size() - 4, Crc32(data.data(), data.size()), true);
  };
  chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF});
  chunk("IEND", {});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the codec's own words
  } cases[] = {
      {"garbage.png", garbage, "invalid"},
      {"cut.png",
       {logo.begin(), logo.begin() + static_cast<std::ptrdiff_t>(logo.size() / 2)},
       "Read Error"},
      {"empty.jpg", JpegHeader(0, 0), "Empty JPEG image"},
  };
  static int escaped = 0;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString&) { ++escaped; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    WriteFile(path, c.bytes);
    std::string error, printed;
    {
      const DescriptorTwoCatcher stderrOfTheLoad;
      error = LoadError(path);
      printed = stderrOfTheLoad.Text();
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(printed, "");
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(escaped, 0);
}

TEST(LoadPicture, DamagedEmptyAndForeignFilesFailWithTheReason) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the message
    PictureFailureKind kind = PictureFailureKind::Undecodable;
    std::string format = {};  // of an undecodable file: its extension's
  };
  std::vector<Case> cases;
  const char* fixtures[] = {"pictures/rose_200x100.bmp",
                            "pictures/rose_1bit.bmp",
                            "pictures/rose_4bit.bmp",
                            "pictures/rose_8bit.bmp",
                            "pictures/circle_transparent.gif",
                            "pictures/logo.png",
                            "pictures/rose.jpg",
                            "pictures/rose_progressive.jpg",
                            "pictures/photo_400x300.jpg",
                            "metafiles/badge.wmf",
                            "metafiles/shapes.emf"};
  for (const char* f : fixtures) {
    const auto whole = ReadFile(Fixture(f));
    const std::string base = fs::path(f).filename().string();
    // Cut at half, and just before the end (the last record, marker or row is incomplete).
    cases.push_back({"half_" + base,
                     {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
                     ""});
    cases.push_back({"end_" + base, {whole.begin(), whole.end() - 16}, ""});
  }
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(4096);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  cases.push_back({"noise.bmp", noise, "not a picture", PictureFailureKind::NotAPicture});
  cases.push_back({"empty.jpg", {}, "empty", PictureFailureKind::EmptyFile});
  const std::string text = "just some words, not a picture\n";
  cases.push_back(
      {"words.gif", {text.begin(), text.end()}, "not a picture", PictureFailureKind::NotAPicture});
  // A bitmap whose pixel data would start past the end of the file.
  auto farOffset = BmpHeader(4, 4);
  Put32(farOffset, 10, 1000000, false);
  cases.push_back({"far.bmp", farOffset, "past the end"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    WriteFile(path, c.bytes);
    const std::string error = LoadError(path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The kind a window words it by, and the format it names.
    const PictureFailure reason = LoadReason(path);
    EXPECT_EQ(reason.kind, c.kind);
    if (c.kind == PictureFailureKind::Undecodable) {
      std::string format = fs::path(c.name).extension().string().substr(1);
      std::transform(format.begin(), format.end(), format.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      EXPECT_EQ(reason.format, format == "JPG" ? "JPEG" : format);
    }
  }
  EXPECT_NE(LoadError(folder + "/missing.bmp").find("does not exist"), std::string::npos);
  EXPECT_EQ(LoadReason(folder + "/missing.bmp").kind, PictureFailureKind::FileMissing);
  EXPECT_NE(LoadError(folder).find("folder"), std::string::npos);
  EXPECT_EQ(LoadReason(folder).kind, PictureFailureKind::IsFolder);
}

// ---------------------------------------------------------------------------------------------

std::uint16_t BitCountOfBmp(const std::string& path) {
  const auto bytes = ReadFile(path);
  return bytes.size() >= 30 ? static_cast<std::uint16_t>(bytes[28] | (bytes[29] << 8)) : 0;
}

TEST(SavePicture, BitmapBecomesA24BitBmpThatPillowReadsBack) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  for (const char* f :
       {"pictures/rose_200x100.bmp", "pictures/circle_transparent.gif", "pictures/rose_4bit.bmp"}) {
    SCOPED_TRACE(f);
    const Picture p = LoadPicture(Fixture(f));
    const std::string out = folder + "/" + fs::path(f).stem().string() + ".bmp";
    WriteFile(out, {'o', 'l', 'd'});  // replaced
    SavePicture(p, out);
    EXPECT_EQ(BitCountOfBmp(out), 24);
    // 96 dots per inch in both directions, with or without a screen.
    const auto saved = ReadFile(out);
    ASSERT_GE(saved.size(), 46u);
    EXPECT_EQ(bytes::U32(saved, 38), 3780u);
    EXPECT_EQ(bytes::U32(saved, 42), 3780u);
    const RgbaImage back = ReadWithPillow(out);
    ASSERT_EQ(back.width, p.Bitmap()->Width());
    ASSERT_EQ(back.height, p.Bitmap()->Height());
    int wrong = 0;
    for (int y = 0; y < back.height; ++y)
      for (int x = 0; x < back.width; ++x)
        if (static_cast<Colour>(p.Bitmap()->Point(x, y)) !=
            RGB(back.Channel(x, y, 0), back.Channel(x, y, 1), back.Channel(x, y, 2)))
          ++wrong;
    EXPECT_EQ(wrong, 0);
  }
  // Nothing is left behind where the file cannot be written.
  const std::string nowhere = folder + "/no/such/folder/x.bmp";
  EXPECT_THROW(SavePicture(LoadPicture(Fixture("pictures/rose.jpg")), nowhere), PictureError);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_THROW(SavePicture(Picture(), folder + "/nothing.bmp"), PictureError);
  EXPECT_FALSE(fs::exists(folder + "/nothing.bmp"));
}

TEST(SavePicture, IconPicturesBecomeIcoFilesThatPeersRead) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  // A 24-bit icon, the 16-colour icon of the image list and a two-colour icon of its own table,
  // each with transparent pixels.
  Icon icon;
  icon.colour = Surface(32, 32);
  icon.mask = Surface(32, 32, RGB(0, 0, 0));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      icon.colour.SetPixel(
          x, y, RGB(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 77));
      if ((x + y) % 5 == 0) icon.mask.SetPixel(x, y, RGB(255, 255, 255));
    }
  const Picture trueColour = Picture::FromIcon(icon);

  ImageList list;
  list.ListImages.Clear();
  list.UseMaskColor = true;
  list.MaskColor = RGB(150, 150, 150);
  list.ImageHeight = 48;
  list.ImageWidth = 48;
  list.ListImages.Add(1, std::nullopt, LoadPicture(Fixture("pictures/grey150_border.bmp")));
  const Picture sixteen = list.ListImages.Item(1).ExtractIcon();

  Icon twoColours;
  twoColours.table = {RGB(250, 200, 0), RGB(0, 40, 90)};
  twoColours.colour = Surface(20, 20, twoColours.table[0]);
  twoColours.mask = Surface(20, 20, RGB(0, 0, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      if (x > y) twoColours.colour.SetPixel(x, y, twoColours.table[1]);
      if (x == 19 - y) {
        twoColours.mask.SetPixel(x, y, RGB(255, 255, 255));
        twoColours.colour.SetPixel(x, y, RGB(7, 7, 7));  // hidden: in no table, never looked up
      }
    }
  const Picture two = Picture::FromIcon(twoColours);

  struct Case {
    const char* name;
    const Picture* picture;
    int size;
    int bits;  // the directory's bit count
  } cases[] = {{"true.ico", &trueColour, 32, 24},
               {"sixteen.ico", &sixteen, 48, 4},
               {"two.ico", &two, 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = folder + "/" + c.name;
    SavePicture(*c.picture, out);
    const Icon& expected = *c.picture->IconImage();
    const Bytes bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, c.bits);
    const RgbaImage back = ReadWithPillow(out);
    ASSERT_EQ(back.width, c.size);
    ASSERT_EQ(back.height, c.size);
    int wrong = 0;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const bool transparent =
            expected.mask.Point(x, y) != static_cast<std::int32_t>(RGB(0, 0, 0));
        if (transparent
                ? back.Channel(x, y, 3) != 0
                : back.Channel(x, y, 3) != 255 ||
                      static_cast<Colour>(expected.colour.Point(x, y)) !=
                          RGB(back.Channel(x, y, 0), back.Channel(x, y, 1), back.Channel(x, y, 2)))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    const ProcessResult run =
        RunProcess({"/usr/bin/identify", "-format", "%w %h %[bit-depth]", out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string& identify = run.out;
    EXPECT_EQ(identify.rfind(std::to_string(c.size) + " " + std::to_string(c.size), 0), 0u)
        << identify;
  }

  // An opaque pixel outside the table, or a table too long for any icon, writes nothing.
  Icon stray = twoColours;
  stray.colour.SetPixel(0, 5, RGB(1, 2, 3));
  Icon longTable = twoColours;
  longTable.table.resize(257, RGB(0, 40, 90));
  for (const Icon* bad : {&stray, &longTable}) {
    const std::string out = folder + "/bad.ico";
    EXPECT_THROW(SavePicture(Picture::FromIcon(*bad), out), PictureError);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
