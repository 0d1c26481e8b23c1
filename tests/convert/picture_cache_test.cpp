// The kept decode of the current file: reused while the file is unchanged, read again once it
// changes, never mixed up between files or decode sizes, and failures kept like pictures.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "convert/convert.h"
#include "convert/picture_cache.h"
#include "tests/support/qt_application.h"
#include "tests/support/support.h"

namespace {

const auto* const kQt = AddQtApplication<QGuiApplication>("convert_tests");

void WriteJpeg(const std::string& path, int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 95));
}

// A rewrite within one clock tick could keep the old time; move it on explicitly.
void Touch(const std::string& path, int secondsLater) {
  const auto now = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, now + std::chrono::seconds(secondsLater));
}

TEST(PictureCache, KeepsOneDecodePerSizeWhileTheFileIsUnchanged) {
  ScratchFolder scratch;
  const std::string photo = scratch / "photo.jpg";
  WriteJpeg(photo, 400, 300, qRgb(200, 40, 40));
  PictureCache cache;
  const PictureLoadHint full{}, small = LoadHintFor({16, 16, RenderMode::Scale, 0, 0});

  const Picture first = cache.Load(photo, full);
  const Picture again = cache.Load(photo, full);
  EXPECT_EQ(cache.Decodes(), 1);
  EXPECT_EQ(first.Bitmap(), again.Bitmap()) << "the same decode, not a copy";
  EXPECT_EQ(first.Bitmap()->Width(), 400);

  // A reduced decode is a picture of its own, exactly as the loader gives it for that size,
  // so what the page shows is what the command line writes.
  const Picture reduced = cache.Load(photo, small);
  EXPECT_EQ(cache.Decodes(), 2);
  ASSERT_NE(reduced.Bitmap(), nullptr);
  EXPECT_LT(reduced.Bitmap()->Width(), 400);
  EXPECT_EQ(*reduced.Bitmap(), *LoadPicture(photo, small).Bitmap());
  EXPECT_EQ(cache.Load(photo, small).Bitmap(), reduced.Bitmap());
  EXPECT_EQ(cache.Load(photo, full).Bitmap(), first.Bitmap());
  EXPECT_EQ(cache.Decodes(), 2);
}

TEST(PictureCache, ReadsAChangedFileAgain) {
  ScratchFolder scratch;
  const std::string photo = scratch / "photo.jpg";
  WriteJpeg(photo, 64, 64, qRgb(200, 40, 40));
  PictureCache cache;
  const Picture red = cache.Load(photo, {});

  WriteJpeg(photo, 64, 64, qRgb(40, 40, 200));  // same size in bytes is likely: time tells
  Touch(photo, 2);
  const Picture blue = cache.Load(photo, {});
  EXPECT_EQ(cache.Decodes(), 2);
  EXPECT_GT(BlueOf(static_cast<Colour>(blue.Bitmap()->Point(10, 10))), 150);
  EXPECT_LT(BlueOf(static_cast<Colour>(red.Bitmap()->Point(10, 10))), 100);

  // A file of another length with the same time is a change too.
  const auto time = std::filesystem::last_write_time(photo);
  WriteJpeg(photo, 80, 64, qRgb(40, 200, 40));
  std::filesystem::last_write_time(photo, time);
  EXPECT_EQ(cache.Load(photo, {}).PixelWidth(), 80);
  EXPECT_EQ(cache.Decodes(), 3);
}

TEST(PictureCache, AnotherFileReplacesTheKeptOne) {
  ScratchFolder scratch;
  const std::string a = scratch / "a.jpg", b = scratch / "b.jpg";
  WriteJpeg(a, 32, 32, qRgb(200, 40, 40));
  WriteJpeg(b, 48, 32, qRgb(40, 40, 200));
  PictureCache cache;
  EXPECT_EQ(cache.Load(a, {}).PixelWidth(), 32);
  EXPECT_EQ(cache.Load(b, {}).PixelWidth(), 48);
  EXPECT_EQ(cache.Load(a, {}).PixelWidth(), 32);
  EXPECT_EQ(cache.Decodes(), 3) << "only the current file is kept";
}

TEST(PictureCache, KeepsAFailureUntilTheFileChanges) {
  ScratchFolder scratch;
  const std::string path = scratch / "broken.jpg";
  {
    std::ofstream out(path, std::ios::binary);
    out << "\xFF\xD8\xFF\xE0 not really a photo";
  }
  PictureCache cache;
  std::string first, second;
  PictureFailure kept;
  try {
    cache.Load(path, {});
  } catch (const PictureError& e) {
    first = e.what();
  }
  try {
    cache.Load(path, {});
  } catch (const PictureError& e) {
    second = e.what();
    kept = e.Reason();
  }
  EXPECT_NE(first.find("broken.jpg"), std::string::npos) << first;
  EXPECT_EQ(first, second);
  // Kept whole: the kind a window words it by too.
  EXPECT_EQ(kept.kind, PictureFailureKind::Undecodable);
  EXPECT_EQ(kept.format, "JPEG");
  EXPECT_EQ(cache.Decodes(), 1);

  WriteJpeg(path, 20, 10, qRgb(1, 2, 3));
  Touch(path, 2);
  EXPECT_EQ(cache.Load(path, {}).PixelWidth(), 20);

  // A missing file is asked about each time, and named.
  std::filesystem::remove(path);
  EXPECT_THROW(cache.Load(path, {}), PictureError);
  try {
    cache.Load(path, {});
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

// The settings page loads on its own thread and on a worker at once: every load gives the
// picture of the file it asked for, a held decode is that file's, and nothing is torn.
TEST(PictureCacheThreads, LoadsFromSeveralThreadsAtOnceGiveEachItsOwnFile) {
  ScratchFolder scratch;
  const std::string red = scratch / "red.jpg", blue = scratch / "blue.jpg";
  WriteJpeg(red, 64, 48, qRgb(220, 20, 20));
  WriteJpeg(blue, 48, 64, qRgb(20, 20, 220));
  PictureCache cache;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const bool isRed = (i + t) % 2 == 0;
        const std::string& path = isRed ? red : blue;
        const PictureLoadHint hint = i % 3 ? PictureLoadHint{} : PictureLoadHint{16, 16};
        const Picture picture = cache.Load(path, hint);
        if (picture.PixelWidth() != (isRed ? 64 : 48)) ++wrong;
        if (const std::optional<Picture> held = cache.Held(path, hint);
            held && held->PixelWidth() != (isRed ? 64 : 48))
          ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(cache.Decodes(), 2);
}

}  // namespace
