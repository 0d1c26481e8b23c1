// Icons of several sizes with the picture's own transparency: what each image holds, checked
// against a plain reference and as Pillow, ImageMagick and icotool read the file.
#include "convert/multisize.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "convert/area_resample.h"
#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "icon/icon_check.h"
#include "palette/cPalette.h"
#include "picture/pictures.h"
#include "picture/svg_picture.h"
#include "tests/support/support.h"

namespace {

template <class Paint>
RgbaBitmap MakePicture(int w, int h, Paint paint) {
  RgbaBitmap image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) paint(x, y, image.At(x, y));
  return image;
}

std::string SavePng(const RgbaBitmap& image, const std::string& path) {
  QImage q(image.width, image.height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      q.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
    }
  EXPECT_TRUE(q.save(QString::fromStdString(path), "PNG"));
  return path;
}

// A disc of soft edge, red fading to blue, on full transparency whose colour is junk green: a
// wrong average would pull green or black into the edge.
RgbaBitmap SoftDisc(int side) {
  return MakePicture(side, side, [side](int x, int y, std::uint8_t* p) {
    const double c = side / 2.0, r = side * 0.4;
    const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
    const double a = std::clamp((r - d) / (side * 0.05) + 0.5, 0.0, 1.0);
    p[0] = static_cast<std::uint8_t>(255 * x / side);
    p[1] = a == 0 ? 255 : 0;
    p[2] = static_cast<std::uint8_t>(255 - 255 * x / side);
    p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
  });
}

// The plain definition: each target pixel's square over the source, every source pixel weighed
// by the area it shares with that square and by its alpha.
RgbaBitmap ReferenceAverage(const RgbaBitmap& src, int w, int h) {
  RgbaBitmap out(w, h);
  const double sx = static_cast<double>(src.width) / w, sy = static_cast<double>(src.height) / h;
  for (int ty = 0; ty < h; ++ty)
    for (int tx = 0; tx < w; ++tx) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (int y = static_cast<int>(ty * sy); y < src.height && y < (ty + 1) * sy; ++y)
        for (int x = static_cast<int>(tx * sx); x < src.width && x < (tx + 1) * sx; ++x) {
          const double ox = std::min<double>(x + 1, (tx + 1) * sx) - std::max<double>(x, tx * sx);
          const double oy = std::min<double>(y + 1, (ty + 1) * sy) - std::max<double>(y, ty * sy);
          const double k = ox * oy;
          const std::uint8_t* p = src.At(x, y);
          for (int c = 0; c < 3; ++c) sum[c] += k * p[c] * p[3];
          sum[3] += k * p[3];
          area += k;
        }
      std::uint8_t* o = out.At(tx, ty);
      o[3] = static_cast<std::uint8_t>(std::lround(sum[3] / area));
      for (int c = 0; c < 3; ++c)
        o[c] = sum[3] > 0 ? static_cast<std::uint8_t>(std::lround(sum[c] / sum[3])) : 0;
    }
  return out;
}

double MeanAlphaDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double total = 0;
  for (std::size_t i = 3; i < a.size(); i += 4) total += std::abs(int(a[i]) - int(b[i]));
  return total / static_cast<double>(a.size() / 4);
}

struct Frame {
  int width = 0, height = 0, bpp = 0;
  std::vector<std::uint8_t> rgba;
};

// Every image of an icon as Pillow reads it, largest first.
std::vector<Frame> PillowFrames(const std::string& path) {
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "out = sys.stdout.buffer\n"
      "for i, e in enumerate(im.ico.entry):\n"
      "    f = im.ico.frame(i).convert('RGBA')\n"
      "    data = f.tobytes()\n"
      "    out.write(b'%d %d %d %d\\n' % (f.size[0], f.size[1], e['bpp'], len(data)) + data)\n";
  const ProcessResult run = RunProcess({"/usr/bin/python3", "-c", script, path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (at < run.out.size()) {
    const auto newline = run.out.find('\n', at);
    if (newline == std::string::npos) break;
    Frame f;
    std::size_t length = 0;
    std::istringstream(run.out.substr(at, newline - at)) >> f.width >> f.height >> f.bpp >> length;
    f.rgba.assign(run.out.begin() + static_cast<std::ptrdiff_t>(newline + 1),
                  run.out.begin() + static_cast<std::ptrdiff_t>(newline + 1 + length));
    frames.push_back(std::move(f));
    at = newline + 1 + length;
  }
  return frames;
}

// icotool's listing: one "--width=W --height=H --bit-depth=B" line an image.
std::multiset<std::string> IcotoolList(const std::string& path) {
  const ProcessResult run = RunProcess({"/usr/bin/icotool", "-l", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::multiset<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    const auto w = line.find("--width=");
    const auto end = line.find(" --palette-size");
    if (w != std::string::npos) lines.insert(line.substr(w, end - w));
  }
  return lines;
}

std::vector<std::string> ImageMagickSizes(const std::string& path) {
  const ProcessResult run = RunProcess({"/usr/bin/identify", "-format", "%wx%h\n", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> sizes;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) sizes.push_back(line);
  return sizes;
}

std::shared_ptr<const cPalette> ReadPalette(const std::string& path) {
  auto palette = std::make_shared<cPalette>();
  palette->LoadFromJASCFile(path);
  return palette;
}

MultiSizeOptions ProfileOptions(const char* name) {
  const IconProfile* profile = FindIconProfile(name);
  MultiSizeOptions options;
  options.sizes = profile->sizes;
  options.bitCounts = profile->bitCounts;
  options.png = profile->png;
  return options;
}

// A picture as the loaders hold it, colours and opacities apart, for the resampler to read.
struct HeldPicture {
  Surface colour;
  std::vector<std::uint8_t> alpha;
  explicit HeldPicture(const RgbaBitmap& picture) : colour(picture.width, picture.height) {
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.At(x, y);
        colour.SetPixel(x, y, RGB(p[0], p[1], p[2]));
        alpha.push_back(p[3]);
      }
  }
  RgbaBitmap Resample(int width, int height) const {
    return AreaResampler(colour, alpha).Resample(width, height);
  }
};

// A 150-pixel disc is resampled both down and up. At 150 to 48, each target pixel covers a
// 3.125-pixel square, so the reference cuts source pixels at the edges of that square. At 150 to
// 256, each source pixel is spread over several targets.
TEST(AreaResample, MatchesTheAreaDefinitionAndLeavesNoDarkHalo) {
  const RgbaBitmap disc = SoftDisc(150);
  const HeldPicture source(disc);
  for (int size : {16, 20, 48, 64, 100, 256}) {
    SCOPED_TRACE(size);
    const RgbaBitmap got = source.Resample(size, size);
    const RgbaBitmap want = ReferenceAverage(disc, size, size);
    int worst = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
      // Colours of nearly transparent pixels are ill defined; compare where alpha says something.
      if (i % 4 != 3 && want.pixels[i - i % 4 + 3] < 8) continue;
      worst = std::max(worst, std::abs(int(got.pixels[i]) - int(want.pixels[i])));
    }
    // At most one step apart in any compared byte, which allows for rounding where the resampler
    // and the reference order their sums differently.
    EXPECT_LE(worst, 1);
    // The junk green under the transparent pixels never reaches a visible one.
    for (std::size_t i = 0; i < got.pixels.size(); i += 4)
      if (got.pixels[i + 3] > 0) {
        // SoftDisc's green is 0 wherever its alpha is above 0, so any green in a visible pixel
        // could only come from a transparent source pixel weighed by something other than its
        // alpha.
        EXPECT_EQ(got.pixels[i + 1], 0) << "pixel " << i / 4;
      }
  }
}

TEST(AreaResample, PixelArtAtWholeMultiplesComesOutExact) {
  // A fixed seed, and MakePicture calls paint row by row, so the same 16x16 picture is drawn on
  // every run.
  std::mt19937 random(7);
  const RgbaBitmap art = MakePicture(16, 16, [&](int, int, std::uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(random());
    p[3] = random() % 4 == 0 ? 0 : 255;
    // Transparent pixels are zeroed, the colour ReferenceAverage gives when the alpha sum is 0, so
    // exact equality does not hinge on an undefined colour.
    if (p[3] == 0) p[0] = p[1] = p[2] = 0;
  });
  // Factor 16 gives 256 pixels, the largest icon side used in these tests; at each factor every
  // target square covers exactly factor x factor whole source pixels.
  for (int factor : {2, 3, 4, 16}) {
    SCOPED_TRACE(factor);
    const RgbaBitmap big = MakePicture(
        16 * factor, 16 * factor,
        [&](int x, int y, std::uint8_t* p) { std::copy_n(art.At(x / factor, y / factor), 4, p); });
    // Shrinking the blocks back down averages identical pixels only, so the result must equal the
    // art byte for byte.
    EXPECT_EQ(HeldPicture(big).Resample(16, 16).pixels, art.pixels);
    // Enlarging by a whole number repeats each pixel as a block.
    EXPECT_EQ(HeldPicture(art).Resample(16 * factor, 16 * factor).pixels, big.pixels);
  }
}

TEST(RenderRgba, FitPadsWithTransparencyAndStretchFills) {
  ScratchFolder scratch;
  const RgbaBitmap wide = MakePicture(
      200, 100, [](int, int, std::uint8_t* p) { p[0] = 10, p[1] = 200, p[2] = 30, p[3] = 255; });
  const Picture picture = LoadPicture(SavePng(wide, scratch / "wide.png"));
  const RgbaBitmap fit = RenderRgba(picture, 32, 32, Placement::Fit);
  for (int y = 0; y < 32; ++y) {
    const bool inside = y >= 8 && y < 24;
    // Column 5 lies inside the fitted width, so only the row decides: rows 8 to 23 are the picture
    // and the rest is padding.
    EXPECT_EQ(fit.At(5, y)[3], inside ? 255 : 0) << "row " << y;
  }
  EXPECT_EQ(fit.At(16, 16)[1], 200);
  const RgbaBitmap stretched = RenderRgba(picture, 32, 32, Placement::Stretch);
  // Stretch scales 200x100 to fill 32x32 without keeping proportions, so no pixel is left
  // transparent.
  for (std::size_t i = 3; i < stretched.pixels.size(); i += 4) EXPECT_EQ(stretched.pixels[i], 255);
}

TEST(RenderRgba, KeepsTheTransparencyOfGifMetafileAndSvgSources) {
  struct Case {
    std::string file;
    int transparentX, transparentY, opaqueX, opaqueY;
  };
  // The GIF's bottom-right corner is its transparent colour; the badge's corners lie outside its
  // rounded square, and a metafile's frame is transparent wherever no record draws.
  const std::vector<Case> cases = {
      {Fixture("pictures/circle_transparent.gif"), 47, 47, 24, 24},
      {Fixture("metafiles/badge.svg"), 0, 0, 24, 24},
      {Fixture("metafiles/badge.emf"), 0, 0, 24, 24},
      {Fixture("metafiles/badge.wmf"), 0, 0, 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes head = ReadFile(c.file);
    // The first bytes of the file pick the loader: SVG text goes to LoadSvgPicture, and every
    // other format goes to LoadPicture.
    const Picture picture = LooksLikeSvg(head) ? LoadSvgPicture(c.file) : LoadPicture(c.file);
    const RgbaBitmap image = RenderRgba(picture, 48, 48, Placement::Fit);
    EXPECT_EQ(image.At(c.transparentX, c.transparentY)[3], 0);
    EXPECT_EQ(image.At(c.opaqueX, c.opaqueY)[3], 255);
  }
}

TEST(RenderRgba, SvgIsDrawnFromTheVectorAtEachSize) {
  // Inkscape's PNG of the same drawing at its natural 96 pixels, against our drawing there.
  const Picture svg = LoadSvgPicture(Fixture("metafiles/badge.svg"));
  // At 96 pixels our drawing and the reference PNG have the same pixel grid, so they can be
  // compared byte by byte.
  const RgbaBitmap ours = RenderRgba(svg, 96, 96, Placement::Fit);
  const RgbaImage reference = ReadWithPillow(Fixture("metafiles/badge.reference.png"));
  ASSERT_EQ(reference.width, 96) << reference.error;
  // Premultiplied, since the colour of a transparent pixel means nothing (Inkscape's are white).
  double total = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) {
      // Alpha is compared as it stands; each colour channel is scaled by alpha with integer
      // division, so a transparent pixel weighs 0 whatever its stored colour.
      const auto weigh = [c](const std::uint8_t* p) { return c == 3 ? p[3] : p[c] * p[3] / 255; };
      total += std::abs(weigh(&ours.pixels[i]) - weigh(&reference.rgba[i]));
    }
  // The mean absolute difference over every byte must be under 2 of 255.
  EXPECT_LT(total / static_cast<double>(ours.pixels.size()), 2.0);
  // At 16 pixels the star's edge is anti-aliased from the vector, not a shrunk copy: the
  // outline's partial coverage gives in-between values.
  const RgbaBitmap small = RenderRgba(svg, 16, 16, Placement::Fit);
  std::set<int> alphas;
  for (std::size_t i = 3; i < small.pixels.size(); i += 4) alphas.insert(small.pixels[i]);
  // More than two distinct alphas means the edge has values between 0 and 255, which a hard-edged
  // drawing would not give.
  EXPECT_GT(alphas.size(), 2U);
}

// An EMF whose clip region takes `clips` steps, a red ellipse drawn inside each.
Bytes ClippedEmf(int clips) {
  // body holds the records as 32-bit words; records counts them for the header, the last record
  // included.
  std::vector<std::uint32_t> body;
  std::uint32_t records = 0;
  const auto record = [&](std::uint32_t type, std::initializer_list<std::uint32_t> fields) {
    body.push_back(type);
    // A record's size in bytes is its type and size words plus its fields; ELLIPSE with four
    // fields gives 8 + 16 = 24.
    body.push_back(static_cast<std::uint32_t>(8 + 4 * fields.size()));
    body.insert(body.end(), fields);
    ++records;
  };
  record(39, {1, 0, 0x0000FF, 0});  // CREATEBRUSHINDIRECT, solid red
  record(37, {1});                  // SELECTOBJECT
  for (int i = 0; i < clips; ++i) {
    // k cycles from 0 to 29, so the clip rectangle keeps shrinking and then starts over, and each
    // ellipse is shifted by small amounts.
    const auto k = static_cast<std::uint32_t>(i % 30);
    record(30, {k, k, 99 - k, 99 - k});                // INTERSECTCLIPRECT
    record(42, {5 + k % 7, 3, 90, 96 - k % 5});        // ELLIPSE
  }
  record(14, {0, 16, 20});  // EOF
  // The header is 22 words, 88 bytes, and the file size adds 4 bytes for every body word.
  const std::uint32_t size = 88 + 4 * static_cast<std::uint32_t>(body.size());
  std::vector<std::uint32_t> words = {1, 88, 0, 0, 99, 99, 0, 0, 2645, 2645, 0x464D4520, 0x10000,
                                      size, records, 4, 0, 0, 0, 1000, 1000, 264, 264};
  words.insert(words.end(), body.begin(), body.end());
  Bytes out;
  for (std::uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  return out;
}

// A drawing whose clip region changes a thousand times or more costs a mask of the whole image a
// change, at every size: it is drawn once, at the largest size of the set, and the smaller ones
// are reduced from that. A lighter drawing is drawn sharp at each size.
TEST(RenderSides, AHeavilyClippedDrawingIsDrawnOnceAtTheLargestSize) {
  // The clip counts 20 and 1200 lie on either side of 1000; the 16 image of the set is taken from
  // element 0 of each result.
  const std::vector<int> set = {16, 64}, small = {16}, large = {64};
  for (const int clips : {20, 1200}) {
    SCOPED_TRACE(clips);
    const Bytes emf = ClippedEmf(clips);
    const Picture picture = LoadPictureFromMemory(emf, "clips.emf");
    ASSERT_NE(picture.Metafile(), nullptr);
    // inSet is the 16 image made while 64 is also wanted, alone is 16 drawn by itself, and drawn
    // is 64 by itself.
    const RgbaBitmap inSet = RenderSides(picture, set, Placement::Fit)[0];
    const RgbaBitmap alone = RenderSides(picture, small, Placement::Fit)[0];
    const RgbaBitmap drawn = RenderSides(picture, large, Placement::Fit)[0];
    Surface colour(64, 64);
    std::vector<std::uint8_t> alpha;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint8_t* p = drawn.At(x, y);
        colour.SetPixel(x, y, RGB(p[0], p[1], p[2]));
        alpha.push_back(p[3]);
      }
    // reduced is the 64 drawing turned into a plain bitmap and then rendered at 16, which is the
    // way the large-set path is expected to take.
    const RgbaBitmap reduced =
        RenderSides(Picture::FromBitmap(std::move(colour), 64, 64, std::move(alpha)), small,
                    Placement::Fit)[0];
    // The two ways differ, so the test tells them apart.
    ASSERT_NE(alone.pixels, reduced.pixels);
    // Below 1000 clips the set's 16 must be drawn sharp like alone; from 1000 on it must equal the
    // reduction of the 64 drawing.
    EXPECT_EQ(inSet.pixels, clips < 1000 ? alone.pixels : reduced.pixels);
  }
}

TEST(RenderRgba, AnSvgThatNamesAnotherFileIsRefused) {
  ScratchFolder scratch;
  const std::string logo = Fixture("pictures/logo.png");
  const std::string head =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"8\" height=\"8\">";
  std::ofstream(scratch / "outside.svg") << head << "<image width=\"8\" height=\"8\" xlink:href=\""
                                         << logo << "\"/></svg>";
  std::ofstream(scratch / "plain.svg") << head << "<image width=\"8\" height=\"8\" href=\"file://"
                                       << logo << "\"/></svg>";
  for (const char* name : {"outside.svg", "plain.svg"}) {
    try {
      LoadSvgPicture(scratch / name);
      ADD_FAILURE() << name << " was loaded";
    } catch (const PictureError& e) {
      // Loading either must throw PictureError, and the message must contain "refers to".
      EXPECT_NE(std::string(e.what()).find("refers to"), std::string::npos) << e.what();
    }
  }
  // Inline data and references within the document are drawn.
  std::ofstream(scratch / "inline.svg")
      << head << "<defs><rect id=\"r\" width=\"8\" height=\"8\" fill=\"red\"/></defs>"
      << "<use xlink:href=\"#r\"/></svg>";
  // A use element pointing at #r inside the same document is drawn, so the red rectangle fills the
  // centre opaque.
  const RgbaBitmap drawn = RenderRgba(LoadSvgPicture(scratch / "inline.svg"), 8, 8, Placement::Fit);
  EXPECT_EQ(drawn.At(4, 4)[0], 255);
  EXPECT_EQ(drawn.At(4, 4)[3], 255);
}

TEST(MultiSizeIcon, WindowsProfileIsReadByPillowImageMagickAndIcotool) {
  ScratchFolder scratch;
  const RgbaBitmap disc = SoftDisc(600);
  const std::string png = SavePng(disc, scratch / "disc.png");
  const std::string ico = scratch / "disc.ico";
  // The 600-pixel source is larger than every size in the profile, so every image is a reduction.
  WriteMultiSizeIcon(png, ProfileOptions("windows"), ico);
  const Bytes bytes = ReadFile(ico);

  // 256 is stored as 0, and only that image is PNG, 8-bit RGBA.
  cFileIcon icon;
  icon.LoadIconFromMemory(bytes);
  ASSERT_EQ(icon.ImageCount(), 8);
  for (int k = 1; k <= 8; ++k) {
    const IconDirEntry& e = icon.DirEntry(k);
    EXPECT_EQ(e.wBitCount, 32);
    // Only the entry whose width byte is 0, which stands for 256, may hold PNG data.
    EXPECT_EQ(icon.IsPngImage(k), e.bWidth == 0) << k;
    if (icon.IsPngImage(k)) {
      EXPECT_EQ(e.bHeight, 0);
      const auto data = icon.ImageData(k);
      // In a PNG, the 8-byte signature, the IHDR length and type, and its width and height come
      // before byte 24, which is the bit depth; byte 25 is the colour type.
      EXPECT_EQ(data[24], 8);  // bit depth
      EXPECT_EQ(data[25], 6);  // RGBA
    } else {
      // The AND mask is the alpha below 128.
      const Surface mask = icon.ImageBitmap(k, 1);
      const RgbaBitmap want = ReferenceAverage(disc, e.bWidth, e.bHeight);
      int disagree = 0;
      for (int y = 0; y < e.bHeight; ++y)
        for (int x = 0; x < e.bWidth; ++x)
          disagree += (mask.Point(x, y) == RGB(255, 255, 255)) != (want.At(x, y)[3] < 128);
      // Up to width/8 pixels may disagree along the soft edge, for example 6 at 48.
      EXPECT_LE(disagree, e.bWidth / 8) << "size " << int(e.bWidth);
    }
  }
  EXPECT_TRUE(CheckIconFile(bytes).empty());

  const std::vector<Frame> frames = PillowFrames(ico);
  ASSERT_EQ(frames.size(), 8U);
  std::set<int> sizes;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.width);
    sizes.insert(f.width);
    EXPECT_EQ(f.width, f.height);
    EXPECT_EQ(f.bpp, 32);
    // Pillow's decoded alpha must stay within 2 on average of the area reference for that size.
    EXPECT_LE(MeanAlphaDifference(f.rgba, ReferenceAverage(disc, f.width, f.height).pixels), 2.0);
  }
  // A set, so the check is on which sizes exist; the count of 8 was checked above.
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));

  // A multiset, so a duplicated size would fail the comparison even if the set of sizes matched.
  EXPECT_EQ(
      IcotoolList(ico),
      (std::multiset<std::string>{
          "--width=16 --height=16 --bit-depth=32", "--width=20 --height=20 --bit-depth=32",
          "--width=24 --height=24 --bit-depth=32", "--width=32 --height=32 --bit-depth=32",
          "--width=40 --height=40 --bit-depth=32", "--width=48 --height=48 --bit-depth=32",
          "--width=64 --height=64 --bit-depth=32", "--width=256 --height=256 --bit-depth=32"}));
  const std::vector<std::string> magick = ImageMagickSizes(ico);
  EXPECT_EQ(std::multiset<std::string>(magick.begin(), magick.end()),
            (std::multiset<std::string>{"16x16", "20x20", "24x24", "32x32", "40x40", "48x48",
                                        "64x64", "256x256"}));
}

TEST(MultiSizeIcon, ClassicProfileHasIndexedImagesWithBlackUnderTheMask) {
  ScratchFolder scratch;
  const std::string png = SavePng(SoftDisc(96), scratch / "disc.png");
  const std::string ico = scratch / "classic.ico";
  // The source is 96 pixels square, and the classic profile writes 9 images.
  WriteMultiSizeIcon(png, ProfileOptions("classic"), ico);
  const Bytes bytes = ReadFile(ico);
  EXPECT_TRUE(CheckIconFile(bytes).empty());
  cFileIcon icon;
  icon.LoadIconFromMemory(bytes);
  ASSERT_EQ(icon.ImageCount(), 9);
  for (int k = 1; k <= 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(icon.IsPngImage(k));
    // Bitmap 0 is the colour image and bitmap 1 is its AND mask.
    const Surface colour = icon.ImageBitmap(k, 0), mask = icon.ImageBitmap(k, 1);
    // Outside the disc: masked, and black so that it does not invert the background.
    EXPECT_EQ(mask.Point(0, 0), static_cast<std::int32_t>(RGB(255, 255, 255)));
    EXPECT_EQ(colour.Point(0, 0), static_cast<std::int32_t>(RGB(0, 0, 0)));
    const int c = colour.Width() / 2;
    // The centre of the disc is fully opaque, so its mask pixel is black, meaning not masked.
    EXPECT_EQ(mask.Point(c, c), static_cast<std::int32_t>(RGB(0, 0, 0)));
  }
  // Both outside readers must list all 9 images.
  EXPECT_EQ(IcotoolList(ico).size(), 9U);
  EXPECT_EQ(PillowFrames(ico).size(), 9U);
}

TEST(MultiSizeIcon, AStandInPictureDrawsItsOwnSize) {
  ScratchFolder scratch;
  const std::string main = SavePng(SoftDisc(64), scratch / "main.png");
  const RgbaBitmap art = MakePicture(16, 16, [](int x, int y, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(x * 16), p[1] = static_cast<std::uint8_t>(y * 16), p[2] = 7;
    p[3] = (x + y) % 5 == 0 ? 0 : 255;
    // Transparent pixels are zeroed so that the 16 frame, as Pillow reads it back, can equal art
    // byte for byte.
    if (p[3] == 0) p[0] = p[1] = p[2] = 0;
  });
  MultiSizeOptions options;
  options.sizes = {16, 32};
  // sources maps a size to its own picture file; only 16 is given, so 32 is still reduced from
  // main.
  options.sources[16] = SavePng(art, scratch / "small.png");
  const std::string ico = scratch / "out.ico";
  WriteMultiSizeIcon(main, options, ico);
  for (const Frame& f : PillowFrames(ico)) {
    if (f.width == 16) {
      // The 16 frame is written from small.png without resampling, so it must match exactly.
      EXPECT_EQ(f.rgba, art.pixels);
    } else {
      // The 32 frame is the 64-pixel disc halved and must match the area reference in alpha.
      EXPECT_LE(MeanAlphaDifference(f.rgba, ReferenceAverage(SoftDisc(64), 32, 32).pixels), 2.0);
    }
  }
}

TEST(MultiSizeIcon, PaletteChoicesGiveTheirTables) {
  ScratchFolder scratch;
  // White with a black frame: at 2 colours it must stay white and black.
  const RgbaBitmap sheet = MakePicture(32, 32, [](int x, int y, std::uint8_t* p) {
    const bool edge = x < 2 || y < 2 || x > 29 || y > 29;
    p[0] = p[1] = p[2] = edge ? 0 : 255;
    p[3] = 255;
  });
  const std::string png = SavePng(sheet, scratch / "sheet.png");
  // A JASC palette of two entries: black and an off-white that differs from pure white, so a table
  // taken from the file can be told apart from the others.
  std::ofstream(scratch / "mine.pal", std::ios::binary)
      << "JASC\r\n0100\r\n2\r\n0 0 0\r\n250 240 230";
  struct Case {
    PaletteChoice palette;
    // A Colour, compared against ImageBitmap's Point after casting to std::int32_t.
    Colour centre;  // what the white area becomes
  };
  for (const Case& c : std::vector<Case>{{PaletteChoice::Standard, RGB(255, 255, 255)},
                                         {PaletteChoice::Adaptive, RGB(255, 255, 255)},
                                         {PaletteChoice::File, RGB(250, 240, 230)},
                                         {PaletteChoice::Halftone, RGB(128, 0, 0)}}) {
    SCOPED_TRACE(static_cast<int>(c.palette));
    MultiSizeOptions options;
    options.sizes = {32};
    // One bit per pixel leaves two palette entries, so the white centre takes whichever light
    // entry the chosen table gives.
    options.bitCounts = {1};
    options.palette = c.palette;
    // paletteFile is set in every case, so only the File choice reads it.
    options.paletteFile = ReadPalette(scratch / "mine.pal");
    const cFileIcon icon = BuildMultiSizeIcon(png, options);
    const Surface colour = icon.ImageBitmap(1, 0);
    EXPECT_EQ(colour.Point(16, 16), static_cast<std::int32_t>(c.centre));
    // The 2-pixel black frame must map to black in every table.
    EXPECT_EQ(colour.Point(0, 0), static_cast<std::int32_t>(RGB(0, 0, 0)));
  }
}

TEST(MultiSizeIcon, RefusesWhatAnIconCannotHold) {
  ScratchFolder scratch;
  const std::string png = SavePng(SoftDisc(16), scratch / "disc.png");
  MultiSizeOptions options;
  // The six changes each break one rule: side 0, side 257, no sizes at all, a bit count of 16, a
  // File palette with no palette set, and a File palette that is empty.
  for (const auto& change : std::vector<std::function<void(MultiSizeOptions&)>>{
           [](MultiSizeOptions& o) { o.sizes = {0}; }, [](MultiSizeOptions& o) { o.sizes = {257}; },
           [](MultiSizeOptions& o) { o.sizes.clear(); },
           [](MultiSizeOptions& o) { o.bitCounts = {16}; },
           [](MultiSizeOptions& o) {
             o.bitCounts = {8};
             o.palette = PaletteChoice::File;
           },
           [](MultiSizeOptions& o) {
             o.bitCounts = {8};
             o.palette = PaletteChoice::File;
             o.paletteFile = std::make_shared<const cPalette>();
           }}) {
    // Each change is applied to a fresh copy, so the cases do not add up.
    MultiSizeOptions bad = options;
    change(bad);
    EXPECT_THROW(BuildMultiSizeIcon(png, bad), ConvertError);
  }
  // A missing source fails while loading the picture and throws PictureError, not ConvertError.
  EXPECT_THROW(BuildMultiSizeIcon(scratch / "missing.png", options), PictureError);
}

}  // namespace
