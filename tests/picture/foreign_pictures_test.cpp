// Pictures laid out the way other writers lay them out: BMP variants and metafile records that
// the fixtures do not contain. Each file is built here, byte by byte, as small as shows the case.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "picture/pictures.h"
#include "tests/support/support.h"
#include "tests/support/qt_application.h"

namespace {

// Metafile text goes through Qt's fonts, which need an application object.
const auto* const kQt = AddQtApplication<QGuiApplication>("picture_foreign_tests");

void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The files built here all go to one scratch folder, removed when the program ends.
std::string WriteScratch(const std::string& folder, const std::string& name, const Bytes& bytes) {
  static const ScratchFolder scratch;
  const std::string path = scratch / (folder + "-" + name);
  WriteFile(path, bytes);
  return path;
}

// A BMP file: file header, 40-byte info header (height negative for top-down rows), optional
// bit-field masks, then the rows as given.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const Bytes& rows,
          std::initializer_list<std::uint32_t> masks = {}) {
  Bytes info;
  Put32(info, 40);
  Put32(info, static_cast<std::uint32_t>(width));
  Put32(info, static_cast<std::uint32_t>(height));
  Put16(info, 1);
  Put16(info, static_cast<std::uint32_t>(bits));
  Put32(info, compression);
  Put32(info, static_cast<std::uint32_t>(rows.size()));
  for (int k = 0; k < 4; ++k) Put32(info, 0);
  for (std::uint32_t m : masks) Put32(info, m);
  Bytes file = {'B', 'M'};
  const auto offset = static_cast<std::uint32_t>(14 + info.size());
  Put32(file, offset + static_cast<std::uint32_t>(rows.size()));
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

Colour PixelOf(const Picture& p, int x, int y) {
  return p.Bitmap() ? static_cast<Colour>(p.Bitmap()->Point(x, y)) : 0xFFFFFFFFu;
}

// Rows stored top row first (a negative height) are a plain BMP layout that screenshot tools and
// other writers use; such a file loads like its bottom-up twin, at 24 bits and at 16.
TEST(ForeignBmp, TopDownRowsLoad) {
  // 2 x 2, top row first: red, green / blue, white.
  const Bytes rows24 = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  Bytes rows16;
  for (std::uint32_t v : {0x7C00u, 0x03E0u, 0x001Fu, 0x7FFFu}) Put16(rows16, v);
  const struct {
    const char* name;
    int bits;
    const Bytes& rows;
  } cases[] = {{"24-bit", 24, rows24}, {"16-bit", 16, rows16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratch("topdown", "topdown.bmp", Bmp(2, -2, c.bits, 0, c.rows));
    const Picture p = LoadPicture(path);
    ASSERT_EQ(p.Type(), Picture::Kind::Bitmap);
    EXPECT_EQ(p.PixelWidth(), 2);
    EXPECT_EQ(p.PixelHeight(), 2);
    EXPECT_EQ(PixelOf(p, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(p, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(PixelOf(p, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(p, 1, 1), RGB(255, 255, 255));
  }
}

// 16-bit BMPs hold 5 (or 6) bits a channel; the full value stands for 255, so white stays white
// and a picture on a white ground does not turn into an icon on a grey one. Pillow and
// ImageMagick both read them so.
TEST(ForeignBmp, SixteenBitChannelsReachFullScale) {
  struct Case {
    const char* name;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::uint16_t white, grey;  // pixel values of white and of channel value 16 (32 for 6 bits)
    Colour greyColour;
  } cases[] = {
      // 5-5-5 without masks: 16 -> 132 (16 * 255 / 31, rounded)
      {"5-5-5", 0, {}, 0x7FFF, (16 << 10) | (16 << 5) | 16, RGB(132, 132, 132)},
      // 5-6-5 bit fields: red and blue 16 -> 132, green 32 -> 130
      {"5-6-5",
       3,
       {0xF800, 0x07E0, 0x001F},
       0xFFFF,
       (16 << 11) | (32 << 5) | 16,
       RGB(132, 130, 132)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rows;
    Put16(rows, c.white);
    Put16(rows, c.grey);
    Bytes file = c.masks.empty()
                     ? Bmp(2, 1, 16, c.compression, rows)
                     : Bmp(2, 1, 16, c.compression, rows, {c.masks[0], c.masks[1], c.masks[2]});
    const Picture p = LoadPicture(WriteScratch("bmp16", "sixteen.bmp", file));
    ASSERT_EQ(p.Type(), Picture::Kind::Bitmap);
    EXPECT_EQ(PixelOf(p, 0, 0), RGB(255, 255, 255));
    // Within one step of the exact value: writers differ in rounding, not in scale.
    const Colour got = PixelOf(p, 1, 0);
    EXPECT_NEAR(RedOf(got), RedOf(c.greyColour), 1);
    EXPECT_NEAR(GreenOf(got), GreenOf(c.greyColour), 1);
    EXPECT_NEAR(BlueOf(got), BlueOf(c.greyColour), 1);
  }
}

// ImageMagick writes 16-bit BMPs with the masks in a 124-byte header; every pixel loads as
// Pillow reads it, within one step of rounding.
TEST(ForeignBmp, SixteenBitFilesFromImageMagickMatchPillow) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  for (const char* subtype : {"RGB565", "RGB555"}) {
    SCOPED_TRACE(subtype);
    const std::string path = folder + "/" + subtype + ".bmp";
    const ProcessResult convert = RunProcess(
        {"/usr/bin/convert", "rose:", "-define", "bmp:subtype=" + std::string(subtype), path});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    const Picture p = LoadPicture(path);
    const RgbaImage peer = ReadWithPillow(path);
    ASSERT_EQ(p.PixelWidth(), peer.width);
    ASSERT_EQ(p.PixelHeight(), peer.height);
    int worst = 0;
    for (int y = 0; y < peer.height; ++y)
      for (int x = 0; x < peer.width; ++x) {
        const Colour c = PixelOf(p, x, y);
        worst = std::max({worst, std::abs(RedOf(c) - peer.Channel(x, y, 0)),
                          std::abs(GreenOf(c) - peer.Channel(x, y, 1)),
                          std::abs(BlueOf(c) - peer.Channel(x, y, 2))});
      }
    EXPECT_LE(worst, 1);
  }
}

// ---------------------------------------------------------------------------------------------

// An EMF built record by record: device and frame of 100 x 100 pixels at 96 dots per inch.
class EmfWriter {
 public:
  void Record(std::uint32_t type, const std::vector<std::uint32_t>& params) {
    Put32(body_, type);
    Put32(body_, static_cast<std::uint32_t>(8 + 4 * params.size()));
    for (std::uint32_t p : params) Put32(body_, p);
    ++records_;
  }
  Bytes File() const {
    Bytes out;
    Put32(out, 1);                                                 // EMR_HEADER
    Put32(out, 88);                                                // its size
    for (std::uint32_t v : {0u, 0u, 99u, 99u}) Put32(out, v);      // bounds, device pixels
    for (std::uint32_t v : {0u, 0u, 2645u, 2645u}) Put32(out, v);  // frame, HiMetric
    Put32(out, 0x464D4520);                                        // " EMF"
    Put32(out, 0x10000);
    const std::size_t sizeAt = out.size();
    Put32(out, 0);  // bytes, set below
    Put32(out, static_cast<std::uint32_t>(records_ + 2));
    Put16(out, 4);  // handles
    Put16(out, 0);
    Put32(out, 0), Put32(out, 0), Put32(out, 0);  // no description, no palette
    Put32(out, 1000), Put32(out, 1000);           // reference device: pixels
    Put32(out, 264), Put32(out, 264);             // and millimetres (96 dots per inch)
    out.insert(out.end(), body_.begin(), body_.end());
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(out, v);  // EMR_EOF
    Set32(out, sizeAt, static_cast<std::uint32_t>(out.size()));
    return out;
  }

 private:
  Bytes body_;
  std::size_t records_ = 0;
};

constexpr std::uint32_t kSelectObject = 37, kCreatePen = 38, kCreateBrush = 39, kBeginPath = 59,
                        kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokePath = 64,
                        kSelectClipPath = 67, kMoveTo = 27, kLineTo = 54, kExtCreatePen = 95,
                        kSaveDC = 33, kRestoreDC = 34, kIntersectClipRect = 30,
                        kExcludeClipRect = 29, kExtSelectClipRgn = 75, kEllipse = 42,
                        kSetWorldTransform = 35;
constexpr std::uint32_t kNullBrush = 0x80000005, kNullPen = 0x80000008;

Surface DrawAtNaturalSize(const Picture& p) {
  Surface canvas(100, 100, RGB(255, 255, 255));
  PaintPicture(canvas, p, 0, 0, 100, 100, 0, 0, p.PixelWidth(), p.PixelHeight());
  return canvas;
}

// A path that is stroked without CLOSEFIGURE is an open line: nothing joins its last point to
// its first. Vector editors write every open polyline and curve this way, with a pen made by
// either pen record; a pen's width is in logical units.
TEST(ForeignEmf, AnOpenStrokedPathStaysOpenAtItsPensWidth) {
  const Colour red = RGB(255, 0, 0), white = RGB(255, 255, 255);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint32_t> params;
  } pens[] = {
      {"EMR_CREATEPEN", kCreatePen, {1, 0, 6, 0, red}},  // solid, 6 wide
      // geometric, flat ends, mitred joins, 6 wide, solid brush
      {"EMR_EXTCREATEPEN", kExtCreatePen, {1, 0, 0, 0, 0, 0x12200, 6, 0, red, 0, 0}},
  };
  for (const Case& pen : pens) {
    SCOPED_TRACE(pen.name);
    EmfWriter w;
    w.Record(pen.type, pen.params);
    w.Record(kSelectObject, {1});
    w.Record(kSelectObject, {kNullBrush});
    w.Record(kBeginPath, {});
    w.Record(kMoveTo, {10, 10});
    w.Record(kLineTo, {90, 10});
    w.Record(kLineTo, {90, 90});
    w.Record(kEndPath, {});
    w.Record(kStrokePath, {0, 0, 99, 99});
    const Picture p = LoadPicture(WriteScratch("emfopen", "open.emf", w.File()));
    ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
    const Surface canvas = DrawAtNaturalSize(p);
    // The line covers 7 .. 12 across its 6-pixel width.
    for (int across : {8, 11}) {
      EXPECT_EQ(static_cast<Colour>(canvas.Point(50, across)), red) << "the top edge";
      EXPECT_EQ(static_cast<Colour>(canvas.Point(across + 80, 50)), red) << "the right edge";
    }
    for (int k : {30, 50, 70})
      EXPECT_EQ(static_cast<Colour>(canvas.Point(k, k)), white) << "on the diagonal";
  }
}

// SELECTCLIPPATH makes the current path the clip region: what is drawn after it shows only
// inside. Vector editors clip pictures and groups this way.
TEST(ForeignEmf, AClipPathClipsWhatFollows) {
  EmfWriter w;
  w.Record(kBeginPath, {});  // the left half
  w.Record(kMoveTo, {0, 0});
  w.Record(kLineTo, {50, 0});
  w.Record(kLineTo, {50, 100});
  w.Record(kLineTo, {0, 100});
  w.Record(kCloseFigure, {});
  w.Record(kEndPath, {});
  w.Record(kSelectClipPath, {5});                     // RGN_COPY
  w.Record(kCreateBrush, {2, 0, RGB(0, 0, 255), 0});  // solid blue
  w.Record(kSelectObject, {2});
  w.Record(kSelectObject, {kNullPen});
  w.Record(kBeginPath, {});  // the whole square, filled
  w.Record(kMoveTo, {0, 0});
  w.Record(kLineTo, {100, 0});
  w.Record(kLineTo, {100, 100});
  w.Record(kLineTo, {0, 100});
  w.Record(kCloseFigure, {});
  w.Record(kEndPath, {});
  w.Record(kFillPath, {0, 0, 99, 99});
  const Picture p = LoadPicture(WriteScratch("emfclip", "clip.emf", w.File()));
  ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
  const Surface canvas = DrawAtNaturalSize(p);
  EXPECT_EQ(static_cast<Colour>(canvas.Point(25, 50)), RGB(0, 0, 255)) << "inside the clip";
  EXPECT_EQ(static_cast<Colour>(canvas.Point(75, 50)), RGB(255, 255, 255)) << "outside it";
}

// A figure closed by CLOSEFIGURE keeps its closing side when an open figure follows it in the
// same path: only the path's own end is left open.
TEST(ForeignEmf, AClosedFigureBeforeAnOpenOneStaysClosed) {
  const Colour red = RGB(255, 0, 0);
  EmfWriter w;
  w.Record(kCreatePen, {1, 0, 6, 0, red});
  w.Record(kSelectObject, {1});
  w.Record(kSelectObject, {kNullBrush});
  w.Record(kBeginPath, {});
  w.Record(kMoveTo, {10, 10});
  w.Record(kLineTo, {90, 10});
  w.Record(kLineTo, {90, 90});
  w.Record(kCloseFigure, {});
  w.Record(kMoveTo, {10, 60});
  w.Record(kLineTo, {30, 60});
  w.Record(kEndPath, {});
  w.Record(kStrokePath, {0, 0, 99, 99});
  const Surface canvas = DrawAtNaturalSize(LoadPicture(WriteScratch("emffig", "f.emf", w.File())));
  for (int k : {30, 50, 70})
    EXPECT_EQ(static_cast<Colour>(canvas.Point(k, k)), red) << "on the closing diagonal";
  EXPECT_EQ(static_cast<Colour>(canvas.Point(20, 60)), red) << "the open line";
}

// The clip region as the records make it: intersected with a rectangle or with everything but
// one, combined with the region before, cleared, brought back by RESTOREDC, fixed where it was
// set when the world transform changes afterwards, and applied to every kind of shape. Each case
// then fills the whole picture blue; the quarters show where that landed.
TEST(ForeignEmf, TheClipRegionFollowsTheRecords) {
  using Records = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;
  const auto rectPath = [](std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) {
    return Records{{kBeginPath, {}},  {kMoveTo, {l, t}},  {kLineTo, {r, t}}, {kLineTo, {r, b}},
                   {kLineTo, {l, b}}, {kCloseFigure, {}}, {kEndPath, {}}};
  };
  const auto then = [](Records a, const Records& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto scale = [](float k) {
    return std::pair<std::uint32_t, std::vector<std::uint32_t>>{
        kSetWorldTransform,
        {std::bit_cast<std::uint32_t>(k), 0, 0, std::bit_cast<std::uint32_t>(k), 0, 0}};
  };
  const Records leftHalf = then(rectPath(0, 0, 50, 100), {{kSelectClipPath, {5}}});
  const Records fillAll = then(rectPath(0, 0, 100, 100), {{kFillPath, {0, 0, 99, 99}}});
  const Records ellipseOverAll = {{kEllipse, {0xFFFFFFCE, 0xFFFFFFCE, 150, 150}}};
  // Rectangles each a little inside the one before, ending with the top left quarter; the
  // outermost is the left half.
  const auto nested = [](int count) {
    Records r;
    for (int i = count - 1; i >= 0; --i)
      r.push_back({kIntersectClipRect,
                   {0, 0, 50, static_cast<std::uint32_t>(50 + (50 * i + count - 1) / count)}});
    return r;
  };
  // The same, each after a saved state; so many restores take it back to the left half.
  const auto savedNested = [&](int count) {
    Records r;
    for (const auto& clip : nested(count)) {
      r.push_back({kSaveDC, {}});
      r.push_back(clip);
    }
    return r;
  };
  const auto restoreEach = [](int count) {
    return Records(static_cast<std::size_t>(count), {kRestoreDC, {0xFFFFFFFF}});
  };
  // The quarters: top left, top right, bottom left, bottom right; B blue, W white.
  const struct {
    const char* name;
    Records records;
    const char* quarters;
  } cases[] = {
      {"intersected with a rectangle", then({{kIntersectClipRect, {0, 0, 50, 100}}}, fillAll),
       "BWBW"},
      {"a rectangle excluded", then({{kExcludeClipRect, {0, 0, 50, 100}}}, fillAll), "WBWB"},
      {"a clip path, then a rectangle within it",
       then(then(leftHalf, {{kIntersectClipRect, {0, 0, 100, 50}}}), fillAll), "BWWW"},
      {"cleared", then(then(leftHalf, {{kExtSelectClipRgn, {0, 5}}}), fillAll), "BBBB"},
      {"restored to before it was set",
       then(then(then({{kSaveDC, {}}}, leftHalf), {{kRestoreDC, {0xFFFFFFFF}}}), fillAll), "BBBB"},
      {"set while the world was scaled",
       then({scale(2), {kIntersectClipRect, {0, 0, 25, 50}}, scale(1)}, fillAll), "BWBW"},
      {"applied to an ellipse", then(leftHalf, ellipseOverAll), "BWBW"},
      {"narrowed by many rectangles, one inside the other", then(nested(400), fillAll), "BWWW"},
      {"saved and narrowed at every level, then restored level by level",
       then(then(savedNested(200), restoreEach(199)), fillAll), "BWBW"},
      {"restored many levels at once",
       then(then(savedNested(200), {{kRestoreDC, {0xFFFFFF38}}}), fillAll), "BBBB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w;
    w.Record(kCreateBrush, {2, 0, RGB(0, 0, 255), 0});
    w.Record(kSelectObject, {2});
    w.Record(kSelectObject, {kNullPen});
    for (const auto& [type, params] : c.records) w.Record(type, params);
    const Picture p = LoadPicture(WriteScratch("emfclips", "clips.emf", w.File()));
    ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
    const Surface canvas = DrawAtNaturalSize(p);
    const std::pair<int, int> centres[] = {{25, 25}, {75, 25}, {25, 75}, {75, 75}};
    for (int q = 0; q < 4; ++q) {
      const Colour want = c.quarters[q] == 'B' ? RGB(0, 0, 255) : RGB(255, 255, 255);
      EXPECT_EQ(static_cast<Colour>(canvas.Point(centres[q].first, centres[q].second)), want)
          << "quarter " << q;
    }
  }
}

// ---------------------------------------------------------------------------------------------

// A placeable WMF built record by record, 100 x 100 units at 96 to the inch.
class WmfWriter {
 public:
  WmfWriter() {
    Record(0x020B, {0, 0});      // window origin
    Record(0x020C, {100, 100});  // window extent
  }
  void Record(std::uint16_t function, const std::vector<std::uint16_t>& words) {
    Put32(body_, static_cast<std::uint32_t>(3 + words.size()));
    Put16(body_, function);
    for (std::uint16_t v : words) Put16(body_, v);
  }
  static std::vector<std::uint16_t> Font(std::int16_t height, std::uint16_t weight,
                                         const std::string& face, bool italic = false) {
    std::vector<std::uint16_t> words = {
        static_cast<std::uint16_t>(height),          0, 0, 0, weight,
        italic ? std::uint16_t{1} : std::uint16_t{0}};
    words.resize(9 + 16, 0);
    for (std::size_t i = 0; i < face.size() && i < 31; ++i)
      words[9 + i / 2] = static_cast<std::uint16_t>(
          words[9 + i / 2] | (static_cast<std::uint8_t>(face[i]) << (8 * (i % 2))));
    return words;
  }
  static std::vector<std::uint16_t> Brush(Colour c) {
    return {0, static_cast<std::uint16_t>(c & 0xFFFF), static_cast<std::uint16_t>(c >> 16), 0};
  }
  Bytes File(int objects) const {
    Bytes out;
    const std::uint16_t placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 96, 0, 0};
    std::uint16_t sum = 0;
    for (std::uint16_t v : placeable) Put16(out, v), sum ^= v;
    Put16(out, sum);
    const auto words = static_cast<std::uint32_t>(9 + body_.size() / 2 + 3);
    for (std::uint32_t v : {1u, 9u, 0x0300u}) Put16(out, v);
    Put32(out, words);
    Put16(out, static_cast<std::uint32_t>(objects));
    Put32(out, 64);
    Put16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    for (std::uint32_t v : {3u, 0u, 0u}) Put16(out, v);  // end of file
    return out;
  }

 private:
  Bytes body_;
};

constexpr std::uint16_t kWmfSelectObject = 0x012D, kWmfDeleteObject = 0x01F0,
                        kWmfCreateBrush = 0x02FC, kWmfCreatePen = 0x02FA, kWmfCreateFont = 0x02FB,
                        kWmfTextOut = 0x0521, kWmfRectangle = 0x041B, kWmfSaveDC = 0x001E,
                        kWmfRestoreDC = 0x0127, kWmfSetBkMode = 0x0102;

int DarkPixels(const Surface& s, int top, int bottom) {
  int dark = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < s.Width(); ++x) {
      const auto c = static_cast<Colour>(s.Point(x, y));
      if (RedOf(c) < 100 && GreenOf(c) < 100 && BlueOf(c) < 100) ++dark;
    }
  return dark;
}

// Regular and bold text of one family in one file, as any word processor writes a heading over
// its body text. The WMF library measures text with a font file for each face and style, and
// refuses a file that a second face or style has already taken.
TEST(ForeignWmf, RegularAndBoldTextOfOneFamilyLoad) {
  WmfWriter w;
  w.Record(kWmfSetBkMode, {1});  // transparent text background
  w.Record(kWmfCreateFont, WmfWriter::Font(-30, 400, "Times New Roman"));  // object 0
  w.Record(kWmfCreateFont, WmfWriter::Font(-30, 700, "Times New Roman"));  // object 1
  w.Record(kWmfSelectObject, {0});
  w.Record(kWmfTextOut, {2, 'A' | ('b' << 8), 10, 5});  // "Ab" with its top left at 5,10
  w.Record(kWmfSelectObject, {1});
  w.Record(kWmfTextOut, {2, 'C' | ('d' << 8), 60, 5});  // "Cd" at 5,60
  Picture p;
  ASSERT_NO_THROW(p = LoadPicture(WriteScratch("wmfbold", "bold.wmf", w.File(2))));
  ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
  const Surface canvas = DrawAtNaturalSize(p);
  EXPECT_GT(DarkPixels(canvas, 10, 50), 40) << "the regular line";
  EXPECT_GT(DarkPixels(canvas, 60, 100), 40) << "the bold line";
}

// Every style of the common faces, and the symbol faces, in one file: each is measured with a
// font file of its own, so none of them stops the file from loading.
TEST(ForeignWmf, EveryStyleOfTheCommonFacesLoads) {
  WmfWriter w;
  w.Record(kWmfSetBkMode, {1});
  std::uint16_t y = 0;
  for (const char* face : {"Times New Roman", "Arial", "Courier New", "Symbol", "Wingdings"}) {
    for (int weight : {400, 700})
      for (bool italic : {false, true}) {
        w.Record(kWmfCreateFont,
                 WmfWriter::Font(-5, static_cast<std::uint16_t>(weight), face, italic));
        w.Record(kWmfSelectObject, {0});
        w.Record(kWmfTextOut, {2, 'A' | ('b' << 8), y, 5});
        w.Record(kWmfDeleteObject, {0});
        y = static_cast<std::uint16_t>(y + 5);
      }
  }
  Picture p;
  ASSERT_NO_THROW(p = LoadPicture(WriteScratch("wmfstyles", "styles.wmf", w.File(1))));
  ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
  EXPECT_GT(DarkPixels(DrawAtNaturalSize(p), 0, 100), 40);
}

// RESTOREDC brings back the objects that were selected when the state was saved, as they were
// then. A writer may delete such an object meanwhile and create a new one, which takes the freed
// slot of the object table (the usual create, select, delete-the-old sequence does exactly
// that); the restored state still holds the old object, not the one now in its slot.
TEST(ForeignWmf, RestoreDcRestoresTheObjectsAsTheyWere) {
  WmfWriter w;
  w.Record(kWmfCreatePen, {5, 0, 0, 0, 0});  // object 0: no pen
  w.Record(kWmfSelectObject, {0});
  w.Record(kWmfCreateBrush, WmfWriter::Brush(RGB(0, 160, 0)));  // object 1: green
  w.Record(kWmfSelectObject, {1});
  w.Record(kWmfSaveDC, {});
  w.Record(kWmfCreateBrush, WmfWriter::Brush(RGB(255, 0, 0)));  // object 2: red
  w.Record(kWmfSelectObject, {2});
  w.Record(kWmfDeleteObject, {1});                              // green's slot is free
  w.Record(kWmfCreateBrush, WmfWriter::Brush(RGB(0, 0, 255)));  // blue, in slot 1
  w.Record(kWmfSelectObject, {1});
  w.Record(kWmfDeleteObject, {2});
  w.Record(kWmfRectangle, {50, 100, 0, 0});  // top half, blue
  w.Record(kWmfRestoreDC, {static_cast<std::uint16_t>(-1)});
  w.Record(kWmfRectangle, {100, 100, 50, 0});  // bottom half
  const Picture p = LoadPicture(WriteScratch("wmfrestore", "restore.wmf", w.File(3)));
  ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
  const Surface canvas = DrawAtNaturalSize(p);
  EXPECT_EQ(static_cast<Colour>(canvas.Point(50, 25)), RGB(0, 0, 255));
  // Two other readers of WMF files draw it green too.
  EXPECT_EQ(static_cast<Colour>(canvas.Point(50, 75)), RGB(0, 160, 0))
      << "the brush of the saved state, not the one that took its slot later";
}

// Objects and saved states as the platform plays them, each case ending in a rectangle over
// the whole picture that must come out green: an object deleted while selected stays in use
// (its slot is free at once for the next object); creating an object does not select it;
// RESTOREDC goes back several levels, or to a state counted from the first, and one with
// nothing saved changes nothing.
TEST(ForeignWmf, ObjectsAndSavedStatesFollowThePlatformsRules) {
  using Records = std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>>;
  const auto green = WmfWriter::Brush(RGB(0, 160, 0)), red = WmfWriter::Brush(RGB(255, 0, 0)),
             blue = WmfWriter::Brush(RGB(0, 0, 255));
  const auto restore = [](int n) {
    return std::pair<std::uint16_t, std::vector<std::uint16_t>>{kWmfRestoreDC,
                                                                {static_cast<std::uint16_t>(n)}};
  };
  const Records savedTwice = {{kWmfSelectObject, {1}}, {kWmfSaveDC, {}}, {kWmfCreateBrush, red},
                              {kWmfSelectObject, {2}}, {kWmfSaveDC, {}}, {kWmfCreateBrush, blue},
                              {kWmfSelectObject, {3}}};
  const auto then = [](Records r, const Records& more) {
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  const struct {
    const char* name;
    Records records;  // after object 0, no pen, and object 1, a green brush
  } cases[] = {
      {"deleted while selected",
       {{kWmfSelectObject, {1}}, {kWmfDeleteObject, {1}}, {kWmfCreateBrush, red}}},
      {"created, not selected",
       {{kWmfSelectObject, {1}}, {kWmfCreateBrush, red}, {kWmfCreatePen, {0, 120, 0, 255, 0}}}},
      {"restored two levels back", then(savedTwice, {restore(-2)})},
      {"restored to the first saved state", then(savedTwice, {restore(1)})},
      {"restored with nothing saved", {{kWmfSelectObject, {1}}, restore(-1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfWriter w;
    w.Record(kWmfCreatePen, {5, 0, 0, 0, 0});
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreateBrush, green);
    for (const auto& [function, words] : c.records) w.Record(function, words);
    w.Record(kWmfRectangle, {100, 100, 0, 0});
    const Picture p = LoadPicture(WriteScratch("wmfstates", "states.wmf", w.File(4)));
    ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
    EXPECT_EQ(static_cast<Colour>(DrawAtNaturalSize(p).Point(50, 50)), RGB(0, 160, 0));
  }
}

// A bitmap in a WMF as StretchDIBits records it: the source rectangle counts rows from the
// bottom of a bitmap stored bottom row first. Large bitmaps go into the drawing reduced to the
// size the frame shows them; they must still be there, the right way up, in their colours.
std::vector<std::uint16_t> StretchDibWords(std::uint16_t srcX, std::uint16_t srcY,
                                           std::uint16_t srcW, std::uint16_t srcH,
                                           std::int32_t width, std::int32_t height,
                                           std::uint16_t bitCount,
                                           const std::vector<Colour>& colours, const Bytes& bits) {
  Bytes dib;
  for (std::uint32_t v :
       {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
    Put32(dib, v);
  Put16(dib, 1);
  Put16(dib, bitCount);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, static_cast<std::uint32_t>(colours.size()), 0u})
    Put32(dib, v);
  for (Colour c : colours) Put32(dib, RGB(BlueOf(c), GreenOf(c), RedOf(c)));  // as BGR0
  dib.insert(dib.end(), bits.begin(), bits.end());
  if (dib.size() % 2) dib.push_back(0);
  // The raster operation (SRCCOPY), colour usage, source and destination rectangles.
  std::vector<std::uint16_t> words = {0x0020, 0x00CC, 0, srcH, srcW, srcY, srcX, 100, 100, 0, 0};
  for (std::size_t i = 0; i < dib.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(dib[i] | (dib[i + 1] << 8)));
  return words;
}

TEST(ForeignWmf, BitmapsLandTheRightWayUpWhateverTheirSize) {
  constexpr std::uint16_t kStretchDib = 0x0F43;
  const Colour red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255),
               white = RGB(255, 255, 255);
  // 4 x 4 pixels of 8 bits: red and green on top, blue and white below; rows bottom first.
  const Bytes quarters = {2, 2, 3, 3, 2, 2, 3, 3, 0, 0, 1, 1, 0, 0, 1, 1};
  const std::vector<Colour> table = {red, green, blue, white};
  // 8000 x 8000 pixels of one bit, all of the first colour.
  const Bytes large(std::size_t{1000} * 8000, 0);
  const struct {
    const char* name;
    std::vector<std::uint16_t> words;
    std::array<Colour, 4> quarters;  // top left, top right, bottom left, bottom right
  } cases[] = {
      {"whole", StretchDibWords(0, 0, 4, 4, 4, 4, 8, table, quarters), {red, green, blue, white}},
      {"its bottom left quarter",
       StretchDibWords(0, 0, 2, 2, 4, 4, 8, table, quarters),
       {blue, blue, blue, blue}},
      {"its top right quarter",
       StretchDibWords(2, 2, 2, 2, 4, 4, 8, table, quarters),
       {green, green, green, green}},
      {"64 megapixels",
       StretchDibWords(0, 0, 8000, 8000, 8000, 8000, 1, {blue, red}, large),
       {blue, blue, blue, blue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfWriter w;
    w.Record(kStretchDib, c.words);
    const Picture p = LoadPicture(WriteScratch("wmfbitmaps", "bitmap.wmf", w.File(0)));
    ASSERT_EQ(p.Type(), Picture::Kind::Metafile);
    const Surface canvas = DrawAtNaturalSize(p);
    const std::pair<int, int> centres[] = {{25, 25}, {75, 25}, {25, 75}, {75, 75}};
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(static_cast<Colour>(canvas.Point(centres[q].first, centres[q].second)),
                c.quarters[static_cast<std::size_t>(q)])
          << "quarter " << q;
  }
}

}  // namespace
