// GIF pictures are decoded by giflib straight into our storage. They must read as Qt's reader
// read them before: the picture placed on its logical screen, the transparent colour honoured,
// interlaced rows put back in order.
#include <gtest/gtest.h>
#include <gif_lib.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap_checks.h"
#include "picture/gif_picture.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

const auto* const kQt = AddQtApplication<QGuiApplication>("gif_picture_test");

struct GifShape {
  int screenWidth, screenHeight;
  int left, top, width, height;
  bool interlaced = false;
  int transparent = -1;    // the graphic control extension's transparent index, or none
  bool localTable = false;  // a table of the picture's own besides the screen's
  int tableBits = 3;        // 2^bits colours in each table
};

int WriteBytes(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

ColorMapObject* Table(int bits, int seed) {
  std::vector<GifColorType> colours(std::size_t{1} << bits);
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {static_cast<GifByteType>(i * 37 + seed), static_cast<GifByteType>(i * 91),
                  static_cast<GifByteType>(255 - i * 13 - seed)};
  return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

// The index of pixel (x, y): every colour of the table, the transparent one among them.
GifPixelType IndexAt(const GifShape& s, int x, int y) {
  return static_cast<GifPixelType>((x * 3 + y * 5) % (1 << s.tableBits));
}

Bytes WriteGif(const GifShape& s) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteBytes, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  ColorMapObject* screenTable = Table(s.tableBits, 0);
  ColorMapObject* ownTable = s.localTable ? Table(s.tableBits, 7) : nullptr;
  EXPECT_EQ(EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, s.tableBits, 1, screenTable),
            GIF_OK);
  if (s.transparent >= 0) {
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(s.transparent)};
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, ownTable),
            GIF_OK);
  // An interlaced picture is written in its stored row order.
  std::vector<int> rows;
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (s.interlaced ? 4 : 1); ++pass)
    for (int y = s.interlaced ? kStart[pass] : 0; y < s.height; y += s.interlaced ? kStep[pass] : 1)
      rows.push_back(y);
  std::vector<GifPixelType> line(static_cast<std::size_t>(s.width));
  for (const int y : rows) {
    for (int x = 0; x < s.width; ++x) line[static_cast<std::size_t>(x)] = IndexAt(s, x, y);
    EXPECT_EQ(EGifPutLine(gif, line.data(), s.width), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(screenTable);
  GifFreeMapObject(ownTable);
  return out;
}

QImage DecodeWithQt(const Bytes& gif) {
  QByteArray data(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
  QBuffer buffer(&data);
  return QImageReader(&buffer, "gif").read();
}

TEST(DecodeGifPicture, ReadsAsQtsReaderDid) {
  const struct {
    const char* name;
    GifShape shape;
  } cases[] = {
      {"the picture fills the screen", {40, 30, 0, 0, 40, 30}},
      {"interlaced, rows not a multiple of 8", {23, 29, 0, 0, 23, 29, true}},
      {"a transparent colour", {20, 20, 0, 0, 20, 20, false, 5}},
      {"a picture within a larger screen", {50, 40, 7, 9, 20, 11}},
      {"a picture within a larger screen, with a transparent colour",
       {50, 40, 7, 9, 20, 11, true, 2}},
      {"a picture running over the screen's edge", {30, 20, 10, 5, 40, 30}},
      {"a picture starting beyond the screen", {30, 20, 45, 25, 10, 10}},
      {"a screen that says 0", {0, 0, 3, 4, 16, 12}},
      {"the picture's own colour table", {16, 16, 0, 0, 16, 16, false, 1, true, 4}},
      {"two colours", {33, 17, 0, 0, 33, 17, false, -1, false, 1}},
      {"256 colours", {64, 64, 0, 0, 64, 64, true, 200, false, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = WriteGif(c.shape);
    const QImage qt = DecodeWithQt(gif);
    ASSERT_FALSE(qt.isNull());
    const Picture ours = DecodeGifPicture(gif);
    ExpectPictureLikeQtImage(ours, qt);
    EXPECT_EQ(ours.PixelWidth(), qt.width());
  }
}

TEST(DecodeGifPicture, FixturesReadAsQtsReaderDid) {
  for (const char* name : {"pictures/circle_transparent.gif"}) {
    SCOPED_TRACE(name);
    const Bytes gif = ReadFile(Fixture(name));
    const QImage qt = DecodeWithQt(gif);
    ASSERT_FALSE(qt.isNull());
    ExpectPictureLikeQtImage(DecodeGifPicture(gif), qt);
  }
}

// Qt's reader put the rows of an interlaced picture under 5 rows high in the wrong places (the
// third stored row of a 3-row picture over the second, the last row left a copy of the first);
// such pictures read as Pillow reads them.
TEST(DecodeGifPicture, ShortInterlacedPicturesReadAsPillowReadsThem) {
  ScratchFolder folder;
  for (const int height : {2, 3, 4, 5}) {
    SCOPED_TRACE(height);
    const Bytes gif = WriteGif({9, height, 0, 0, 9, height, true});
    WriteFile(folder / "short.gif", gif);
    const RgbaImage peer = ReadWithPillow((folder / "short.gif").string());
    ASSERT_EQ(peer.height, height);
    const Picture ours = DecodeGifPicture(gif);
    ASSERT_EQ(ours.Bitmap()->Height(), height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(static_cast<Colour>(ours.Bitmap()->Point(x, y)),
                  RGB(peer.Channel(x, y, 0), peer.Channel(x, y, 1), peer.Channel(x, y, 2)))
            << x << "," << y;
  }
}

// Damaged data is refused with giflib's reason, never shown with a remainder of black.
TEST(DecodeGifPicture, DamagedDataIsRefusedWithTheReason) {
  const Bytes whole = WriteGif({40, 30, 0, 0, 40, 30});
  struct Case {
    const char* name;
    Bytes gif;
  };
  std::vector<Case> cases = {
      {"cut inside the picture data", Bytes(whole.begin(), whole.end() - 40)},
      {"cut after the screen", Bytes(whole.begin(), whole.begin() + 13 + 24)},
      {"no picture at all", Bytes(whole.begin(), whole.begin() + 13 + 24)},
  };
  cases.back().gif.push_back(0x3B);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)DecodeGifPicture(c.gif);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

}  // namespace
