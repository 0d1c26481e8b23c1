// A large picture's preview is made off the window's thread: the page shows the busy cursor and
// keeps answering (options, Back, Cancel at once; Next once the preview is there), and the
// preview drawn at the end is the one of the latest choices. Pictures up to 200 megapixels load
// in both modes.
#include <QFile>

#include "convert/convert.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

void Put16(QByteArray& out, int value) {
  out.append(static_cast<char>((value >> 8) & 0xFF));
  out.append(static_cast<char>(value & 0xFF));
}

// A grey baseline JPEG of `width` x `height` (multiples of 8) whose every block is flat: one
// Huffman code of one bit for "no change" and one for "end of block", so 200 megapixels take
// 780 KB and no time to write. It decodes to RGB(128, 128, 128) throughout.
QByteArray FlatJpeg(int width, int height) {
  QByteArray out("\xFF\xD8", 2);
  out.append("\xFF\xDB", 2);  // quantisation table 0, all ones
  Put16(out, 67);
  out.append('\0');
  out.append(QByteArray(64, 1));
  out.append("\xFF\xC0", 2);  // frame: 8 bits, one component
  Put16(out, 11);
  out.append('\x08');
  Put16(out, height);
  Put16(out, width);
  out.append("\x01\x01\x11\x00", 4);
  for (const char table : {'\x00', '\x10'}) {  // DC and AC tables: one code of length 1, symbol 0
    out.append("\xFF\xC4", 2);
    Put16(out, 20);
    out.append(table);
    out.append('\x01');
    out.append(QByteArray(15, 0));
    out.append('\0');
  }
  out.append("\xFF\xDA", 2);  // the scan
  Put16(out, 8);
  out.append("\x01\x01\x00\x00\x3F\x00", 6);
  const qint64 blocks = qint64{width / 8} * (height / 8);
  out.append(QByteArray((blocks * 2 + 7) / 8, 0));
  out.append("\xFF\xD9", 2);
  return out;
}

class PreviewThreadTest : public WizardTest {
 protected:
  QString WriteFlatJpeg(const QString& name, int width, int height) {
    const QString path = files.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(FlatJpeg(width, height));
    return path;
  }

  // A photo too large to decode on the window's thread, small enough to decode fast: 2400 x 2000.
  QString LargePhoto() {
    const QString path = files.filePath("large.png");
    QImage image(2400, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x / 10, y / 8, 90);
    }
    EXPECT_TRUE(image.save(path));
    return path;
  }

  Form3& ToSettings(const QStringList& sources) {
    Form1& form1 = Start();
    ListFiles(form1, sources);
    QTest::mouseClick(form1.Command4, Qt::LeftButton);
    return *Existing<Form3>();
  }

  static bool WaitForPreview(Form3& form) {
    return QTest::qWaitFor([&] { return !form.PreviewPending(); }, 60000);
  }

  static std::vector<Colour> Pixels(const Surface& s) {
    return {s.Pixels().begin(), s.Pixels().end()};
  }
};

TEST_F(PreviewThreadTest, ALargePictureDecodesOffTheWindowsThreadAndTheLatestChoiceIsDrawn) {
  const QString photo = LargePhoto();
  Form3& form = ToSettings({photo});
  // The first preview is being made: the page answers at once, with the busy cursor.
  ASSERT_TRUE(form.PreviewPending());
  EXPECT_EQ(form.cursor().shape(), Qt::BusyCursor);
  ClickOption(form.Option7);
  ClickOption(form.Option3);
  EXPECT_TRUE(form.Option7->isChecked());
  EXPECT_TRUE(form.Option3->isChecked());
  EXPECT_TRUE(form.Command1->isEnabled()) << "the crop button follows the option at once";
  ASSERT_TRUE(WaitForPreview(form));
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
  // What is drawn is the render of the latest choices: crop mode at 48 x 48.
  RenderRequest request;
  request.width = request.height = 48;
  request.mode = RenderMode::Crop;
  EXPECT_EQ(Pixels(form.Picture1->hDC()), Pixels(RenderPictureFile(photo.toStdString(), request)));
  EXPECT_EQ(form.Picture2->Picture().PixelWidth(), 2400);
  EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(PreviewThreadTest, NextDuringADecodeGoesOnOnceThePreviewIsThere) {
  const QString photo = LargePhoto();
  Form3& form = ToSettings({photo});
  ASSERT_TRUE(form.PreviewPending());
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible()) << "nothing is handed on before its preview exists";
  ASSERT_TRUE(
      QTest::qWaitFor([] { return Existing<Form5>() && Existing<Form5>()->isVisible(); }, 60000));
  RenderRequest request;
  ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
  EXPECT_EQ(Pixels(*State.OutputPicture.Bitmap()),
            Pixels(RenderPictureFile(photo.toStdString(), request)));
}

TEST_F(PreviewThreadTest, BackAndCancelDuringADecodeAreHandledAtOnce) {
  const QString photo = LargePhoto();
  Form3& form = ToSettings({photo});
  ASSERT_TRUE(form.PreviewPending());
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(Existing<Form1>()->isVisible());
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
  // The abandoned preview is never drawn on the hidden page.
  ASSERT_TRUE(WaitForPreview(form));
  EXPECT_EQ(Pixels(form.Picture1->hDC()), Pixels(Surface(32, 32, RGB(0, 0, 0))));
  // Back on the page, the kept decode gives the preview.
  QTest::mouseClick(Existing<Form1>()->Command4, Qt::LeftButton);
  ASSERT_TRUE(WaitForPreview(form));
  EXPECT_EQ(Pixels(form.Picture1->hDC()),
            Pixels(RenderPictureFile(photo.toStdString(), RenderRequest{})));

  // Cancel while another decode runs ends the program at once.
  ClickOption(form.Option7);
  const QString other = files.filePath("other.png");
  ASSERT_TRUE(QFile::copy(photo, other));
  State.SourceFiles = {other};
  form.repaint();
  ASSERT_TRUE(form.PreviewPending());
  QTest::mouseClick(form.Command5, Qt::LeftButton);
  EXPECT_EQ(ends, 1);
}

// The largest picture there may be, 16320 x 12240, through the page in both modes.
TEST_F(PreviewThreadTest, TwoHundredMegapixelsLoadInBothModes) {
  const QString photo = WriteFlatJpeg("largest.jpg", 16320, 12240);
  Form3& form = ToSettings({photo});
  ASSERT_TRUE(WaitForPreview(form));
  EXPECT_FALSE(form.LoadFailure().has_value()) << form.LoadFailure().value_or(QString());
  EXPECT_EQ(Pixels(form.Picture1->hDC()), Pixels(Surface(32, 32, RGB(128, 128, 128))));
  ClickOption(form.Option7);
  ClickOption(form.Option3);
  ASSERT_TRUE(WaitForPreview(form));
  EXPECT_FALSE(form.LoadFailure().has_value()) << form.LoadFailure().value_or(QString());
  EXPECT_EQ(form.Picture2->Picture().PixelWidth(), 16320);
  EXPECT_EQ(form.Picture2->Picture().PixelHeight(), 12240);
  EXPECT_EQ(Pixels(form.Picture1->hDC()), Pixels(Surface(48, 48, RGB(128, 128, 128))));
  EXPECT_TRUE(dialogs->messages.empty());
  // One pixel more on a side is refused, with the limit named.
  State.SourceFiles = {WriteFlatJpeg("larger.jpg", 16320, 12256)};
  form.repaint();
  ASSERT_TRUE(WaitForPreview(form));
  ASSERT_TRUE(form.LoadFailure().has_value());
  EXPECT_TRUE(form.LoadFailure()->contains(QStringLiteral("16320 × 12256 像素")) &&
              form.LoadFailure()->contains(QStringLiteral("200 百万像素")))
      << *form.LoadFailure();
}

}  // namespace
