// brennixico-cli convert with several pictures and an icon file as the output: one icon, each
// picture at its own size; a folder output keeps one icon a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "icon/cFileIcon.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/support.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// A square of `side` pixels in one opaque colour, or a `side` x `side / 2` one.
std::string Square(const ScratchFolder& scratch, int side, QRgb colour, bool wide = false) {
  QImage image(side, wide ? side / 2 : side, QImage::Format_ARGB32);
  image.fill(colour);
  const std::string path = scratch / ("p" + std::to_string(side) + (wide ? "w" : "") + ".png");
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

TEST(ConvertOneIcon, EachPictureAtItsOwnSize) {
  ScratchFolder scratch;
  const std::string a = Square(scratch, 16, qRgba(255, 0, 0, 255));
  const std::string b = Square(scratch, 32, qRgba(0, 255, 0, 255));
  const std::string c = Square(scratch, 48, qRgba(0, 0, 255, 255), true);  // 48 x 24
  const std::string out = scratch / "app.ico";
  const ProcessResult run = Cli({"convert", a, b, c, "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  cFileIcon icon;
  icon.LoadIconFromMemory(ReadFile(out));
  ASSERT_EQ(icon.ImageCount(), 3);
  const int sides[] = {16, 32, 48};
  const Colour colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(icon.ImageWidth(k), sides[k - 1]);
    EXPECT_EQ(icon.DirEntry(k).wBitCount, 32);
    const int middle = sides[k - 1] / 2;
    EXPECT_EQ(icon.ImageBitmap(k, 0).Point(middle, middle), static_cast<std::int32_t>(colours[k - 1]));
  }
  // The wide picture is fitted into its square: transparent bands above and below.
  EXPECT_EQ(icon.ImageBitmap(3, 1).Point(24, 2), static_cast<std::int32_t>(RGB(255, 255, 255)));
  EXPECT_EQ(icon.ImageBitmap(3, 1).Point(24, 24), 0);
  // -c gives every image its depth.
  ASSERT_EQ(Cli({"convert", a, b, "-c", "256", "-o", out}).exitCode, 0);
  icon.LoadIconFromMemory(ReadFile(out));
  ASSERT_EQ(icon.ImageCount(), 2);
  EXPECT_EQ(icon.DirEntry(2).wBitCount, 8);
}

TEST(ConvertOneIcon, TwoPicturesOfOneSizeAreAUsageErrorAndAFolderKeepsTheBatch) {
  ScratchFolder scratch;
  const std::string a = Square(scratch, 32, qRgba(255, 0, 0, 255));
  const std::string b = Square(scratch, 32, qRgba(0, 255, 0, 255), true);  // 32 x 16: also 32
  const ProcessResult same = Cli({"convert", a, b, "-o", scratch / "app.ico"});
  EXPECT_EQ(same.exitCode, 2);
  EXPECT_TRUE(Contains(same.err, "brennixico-cli: " + a + " and " + b +
                                     " both make a 32 x 32 image at 32 bits"))
      << same.err;
  EXPECT_FALSE(fs::exists(scratch / "app.ico"));

  const ProcessResult batch = Cli({"convert", a, b, "-o", scratch / "icons/"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(fs::exists(scratch / "icons" / "p32.ico"));
  EXPECT_TRUE(fs::exists(scratch / "icons" / "p32w.ico"));
}

}  // namespace
