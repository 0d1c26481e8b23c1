// The crop dialog: its controls, scroll ranges that reach every pixel, the outline that follows
// a left-button drag, its live preview, and OK (or a window-manager close) handing the place on.
#include <QMouseEvent>

#include "convert/convert.h"
#include "pages/Crop.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

// A picture whose every pixel tells where it is.
QString WritePattern(const QString& path, int width, int height) {
  // Red is x mod 256, green is y mod 256, and blue is (x/256*16 + y/256) mod 256. For example,
  // (300, 10) gives (44, 10, 16). The path is returned so calls can be written inline.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgb(x % 256, y % 256, (x / 256 * 16 + y / 256) % 256);
  }
  EXPECT_TRUE(image.save(path, "BMP"));
  return path;
}

// Sends a move event straight to the widget, with any combination of buttons held and no button
// causing it. sendEvent is synchronous, so the dialog has reacted by the time this returns.
void SendMove(QWidget* target, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, buttons,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
}

// Copies the pixels into a vector so that whole surfaces compare with EXPECT_EQ.
std::vector<Colour> PixelsOf(const Surface& s) { return {s.Pixels().begin(), s.Pixels().end()}; }

// Opens the crop dialog through the real wizard pages. It keeps the settings page so tests can
// check that the page is disabled while the dialog is open and enabled again afterwards.
class CropDialogTest : public WizardTest {
 protected:
  // Goes to the settings page with `picture`, chooses crop mode and `sizeOption`, opens the dialog.
  Crop& OpenCrop(const QString& picture, int size = 32) {
    // Goes from the file list page to the settings page, chooses crop mode (Option7), then chooses
    // the icon size.
    Form1& form1 = Start();
    ListFiles(form1, {picture});
    QTest::mouseClick(form1.Command4, Qt::LeftButton);
    // Stored for Reopen and for the tests' later checks.
    settings = Existing<Form3>();
    EXPECT_NE(settings, nullptr);
    ClickOption(settings->Option7);
    ClickOption(size == 16 ? settings->Option1 : size == 32 ? settings->Option2 : settings->Option3);
    return Reopen();
  }

  Crop& Reopen() {
    // Command1 on the settings page opens the dialog. That page must stay disabled until the
    // dialog returns.
    QTest::mouseClick(settings->Command1, Qt::LeftButton);
    Crop* crop = Existing<Crop>();
    EXPECT_NE(crop, nullptr);
    EXPECT_TRUE(crop->isVisible());
    EXPECT_FALSE(settings->isEnabled());
    return *crop;
  }

  // The preview box shows the top-left of the piece inside its border.
  static void ExpectPreviewShows(const Crop& crop, const QString& picture, int size, int left,
                                 int top) {
    // Renders the expected piece in crop mode at (left, top). The preview is size − 4 pixels wide,
    // so for size 32 only the top-left 28x28 of the piece is compared.
    const Surface piece =
        RenderPictureFile(picture.toStdString(), {size, size, RenderMode::Crop, left, top});
    const Surface& shown = crop.Picture1Image->hDC();
    ASSERT_EQ(shown.Width(), size - 4);
    for (int y = 0; y < shown.Height(); ++y) {
      for (int x = 0; x < shown.Width(); ++x) {
        ASSERT_EQ(shown.Point(x, y), piece.Point(x, y)) << x << "," << y;
      }
    }
  }

  // Null until OpenCrop has run.
  Form3* settings = nullptr;
};

}  // namespace

// Checks the title, the fixed position and size, the absence of title-bar buttons, and
// non-modality. Then each named control's parent, geometry and caption are checked against a
// table.
TEST_F(CropDialogTest, MatchesItsLayoutTable) {
  Crop& crop = OpenCrop(WritePattern(files.filePath("p.bmp"), 100, 80), 48);
  EXPECT_EQ(crop.windowTitle(), QStringLiteral("裁剪设置"));
  EXPECT_EQ(crop.pos(), QPoint(111, 136));
  EXPECT_FALSE(crop.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(crop.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(crop.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(crop.isModal());
  EXPECT_EQ(crop.minimumSize(), crop.maximumSize());
  for (QWidget* control : crop.findChildren<QWidget*>()) {
    // Hidden and unnamed widgets are skipped. adjusted(0, 0, 0, -1) allows a control to overhang
    // the bottom edge by one pixel.
    if (control->objectName().isEmpty() || !control->isVisible()) continue;
    const QRect inWindow(control->mapTo(&crop, QPoint()), control->size());
    if (control->objectName() == "Picture3") continue;  // sized by the picture, clipped
    EXPECT_TRUE(crop.rect().contains(inWindow.adjusted(0, 0, 0, -1)))
        << control->objectName() << " lies outside the dialog";
  }

  struct Place {
    QWidget* control;
    QWidget* parent;
    QRect geometry;
    const char* caption;
  };
  // Picture3 takes the 100x80 picture's size, and Shape1 and Picture1 take the chosen 48-pixel
  // icon size.
  const Place table[] = {
      {crop.Picture2, &crop, {8, 8, 366, 226}, nullptr},
      {crop.Picture3, crop.Picture2Inside, {0, 0, 100, 80}, nullptr},
      {crop.Shape1, crop.Picture3, {0, 0, 48, 48}, nullptr},
      {crop.VScroll1, crop.Picture2Inside, {342, 0, 20, 223}, nullptr},
      {crop.HScroll1, crop.Picture2Inside, {0, 202, 342, 20}, nullptr},
      {crop.Command1, &crop, {384, 208, 129, 25}, "确定(&OK)"},
      {crop.Frame1, &crop, {376, 40, 145, 153}, "裁剪预览"},
      {crop.Picture1, crop.Frame1, {49, 32, 48, 48}, nullptr},  // centred across the frame
      {crop.Label3, crop.Frame1, {8, 96, 25, 17}, "左:"},
      {crop.Text1, crop.Frame1, {40, 96, 89, 19}, "0"},
      {crop.Label4, crop.Frame1, {8, 120, 33, 17}, "上:"},
      {crop.Text2, crop.Frame1, {40, 120, 89, 19}, "0"},
      {crop.Label1, &crop, {384, 8, 33, 17}, "Icon:"},
  };
  // The caption is read according to the widget's type. Line edits must also be read-only.
  for (const Place& p : table) {
    SCOPED_TRACE(p.control->objectName().toStdString());
    EXPECT_EQ(p.control->parentWidget(), p.parent);
    EXPECT_EQ(p.control->geometry(), p.geometry);
    if (!p.caption) continue;
    const QString caption = QString::fromUtf8(p.caption);
    if (auto* button = qobject_cast<QAbstractButton*>(p.control)) {
      EXPECT_EQ(button->text(), caption);
    }
    if (auto* label = qobject_cast<QLabel*>(p.control)) {
      EXPECT_EQ(label->text(), caption);
    }
    if (auto* group = qobject_cast<QGroupBox*>(p.control)) {
      EXPECT_EQ(group->title(), caption);
    }
    if (auto* field = qobject_cast<QLineEdit*>(p.control)) {
      EXPECT_EQ(field->text(), caption);
      EXPECT_TRUE(field->isReadOnly());
    }
  }
  // Label2 shows the chosen size, and it must start right of Label1 so the two do not overlap.
  EXPECT_EQ(crop.Label2->text(), "48 X 48");
  EXPECT_GT(crop.Label2->x(), crop.Label1->geometry().right()) << "readable beside Icon:";
  EXPECT_TRUE(crop.Command1->isDefault());
  // Scroll steps are in the bars' units; the range cases below expect 15 per pixel.
  EXPECT_EQ(crop.HScroll1->singleStep(), 10);
  EXPECT_EQ(crop.HScroll1->pageStep(), 100);
}

// Scroll ranges in twips; a picture of any size can be scrolled over whole.
struct RangeCase {
  // hMax and vMax are checked only when the matching bar is enabled.
  const char* name;
  int width, height;
  bool hEnabled;
  int hMax;
  bool vEnabled;
  int vMax;
};

class CropRangeTest : public CropDialogTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CropRangeTest, ScrollsOverTheWholePicture) {
  const RangeCase& c = GetParam();
  Crop& crop = OpenCrop(WritePattern(files.filePath("p.bmp"), c.width, c.height));
  EXPECT_EQ(crop.Picture3->size(), QSize(c.width, c.height));
  EXPECT_EQ(crop.HScroll1->isEnabled(), c.hEnabled);
  EXPECT_EQ(crop.VScroll1->isEnabled(), c.vEnabled);
  if (c.hEnabled) {
    EXPECT_EQ(crop.HScroll1->maximum(), c.hMax);
  }
  if (c.vEnabled) {
    EXPECT_EQ(crop.VScroll1->maximum(), c.vMax);
  }
  EXPECT_GE(crop.HScroll1->maximum(), 0);
  EXPECT_GE(crop.VScroll1->maximum(), 0);

  // At the end of each bar the picture's last column and row lie inside the visible area.
  crop.HScroll1->setValue(crop.HScroll1->maximum());
  crop.VScroll1->setValue(crop.VScroll1->maximum());
  // With both bars at their maximum, the picture's right edge must lie within the 342-pixel view,
  // and its bottom within 202, each with one pixel of slack. The picture must not have scrolled
  // left more than needed.
  EXPECT_LE(crop.Picture3->x() + c.width, 342 + 1);
  EXPECT_LE(crop.Picture3->y() + c.height, 202 + 1);
  EXPECT_GE(crop.Picture3->x() + c.width, std::min(c.width, 342) - 1);
}

// The expected maxima are (size − view) × 15: 400 wide gives (400 − 342) × 15 = 870. A 341x201
// picture enables both bars, since it is over 340x200, yet has maximum 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CropRangeTest,
    ::testing::Values(RangeCase{"FitsWhole", 340, 200, false, 0, false, 0},
                      RangeCase{"FourHundredWide", 400, 100, true, 870, false, 0},
                      RangeCase{"OnePixelOver", 341, 201, true, 0, true, 0},
                      RangeCase{"Panorama", 7000, 300, true, 7000 * 15 - 5130, true,
                                300 * 15 - 3030},
                      RangeCase{"Tall", 120, 2600, false, 0, true, 2600 * 15 - 3030}),
    [](const auto& param) { return std::string(param.param.name); });

// Only a move with the left button alone moves the outline. A negative x keeps the previous left
// while y still follows. Moving past the right and bottom edges is allowed. Both text fields and
// the preview must follow each move.
TEST_F(CropDialogTest, TheOutlineFollowsALeftButtonDragAndOkHandsThePlaceOn) {
  const QString picture = WritePattern(files.filePath("p.bmp"), 400, 300);
  Crop& crop = OpenCrop(picture, 32);
  EXPECT_EQ(crop.Shape1->pos(), QPoint(0, 0));
  ExpectPreviewShows(crop, picture, 32, 0, 0);

  struct Move {
    QPoint at;
    Qt::MouseButtons buttons;
    QPoint outline;  // where the outline stands afterwards, in pixels
  };
  const Move moves[] = {
      {{10, 20}, Qt::LeftButton, {10, 20}},
      {{30, 30}, Qt::RightButton, {10, 20}},
      {{40, 40}, Qt::LeftButton | Qt::RightButton, {10, 20}},
      {{-5, 25}, Qt::LeftButton, {10, 25}},     // past the left edge: left stays
      {{390, 290}, Qt::LeftButton, {390, 290}},  // past the right and bottom edges is allowed
      {{123, 45}, Qt::LeftButton, {123, 45}},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::to_string(m.at.x()) + "," + std::to_string(m.at.y()));
    SendMove(crop.Picture3, m.at, m.buttons);
    EXPECT_EQ(crop.Shape1->pos(), m.outline);
    EXPECT_EQ(crop.Text1->text(), QString::number(m.outline.x()));
    EXPECT_EQ(crop.Text2->text(), QString::number(m.outline.y()));
    ExpectPreviewShows(crop, picture, 32, m.outline.x(), m.outline.y());
  }

  // OK stores the last position in State and re-enables the settings page. The dialog is gone once
  // pending events are processed.
  QTest::mouseClick(crop.Command1, Qt::LeftButton);
  EXPECT_EQ(State.CropLeft, 123);
  EXPECT_EQ(State.CropTop, 45);
  EXPECT_TRUE(settings->isEnabled());
  Flush();
  EXPECT_EQ(Existing<Crop>(), nullptr);
  // The settings page shows the chosen piece at once.
  EXPECT_EQ(PixelsOf(settings->Picture1->hDC()),
            PixelsOf(RenderPictureFile(picture.toStdString(), {32, 32, RenderMode::Crop, 123, 45})));

  // Opened again it starts at the corner; OK without a drag puts the crop back there.
  Crop& again = Reopen();
  // A reopened dialog starts at (0, 0). Return activates the default OK button, so the stored crop
  // goes back to 0, 0.
  EXPECT_EQ(again.Shape1->pos(), QPoint(0, 0));
  EXPECT_EQ(again.Text1->text(), "0");
  QTest::keyClick(&again, Qt::Key_Return);
  EXPECT_EQ(State.CropLeft, 0);
  EXPECT_EQ(State.CropTop, 0);
  EXPECT_TRUE(settings->isEnabled());
}

TEST_F(CropDialogTest, PositionsInTwipsBecomeWholePixels) {
  // Rounded to whole twips first, then the remainder of the division dropped.
  const std::pair<double, int> cases[] = {{150, 10}, {157, 10}, {164.4, 10}, {164.6, 11},
                                          {300, 20}, {307, 20}, {0, 0},      {14.6, 1}};
  for (const auto& [twips, pixels] : cases) EXPECT_EQ(WholePixels(twips), pixels) << twips;

  Crop& crop = OpenCrop(WritePattern(files.filePath("p.bmp"), 200, 100), 16);
  // Calls the handler with twips directly: 157 gives 10 and 307 gives 20.
  crop.Picture3_MouseMove(Qt::LeftButton, 157, 307);
  EXPECT_EQ(crop.Text1->text(), "10");
  EXPECT_EQ(crop.Text2->text(), "20");
  QTest::mouseClick(crop.Command1, Qt::LeftButton);
  EXPECT_EQ(State.CropLeft, 10);
  EXPECT_EQ(State.CropTop, 20);
}

// After scrolling 2000 × 15 twips, Picture3 sits at x = −2000. Positions given in Picture3's own
// coordinates therefore give picture pixels such as 2060, not view pixels.
TEST_F(CropDialogTest, ADragOverAScrolledPictureTakesPictureCoordinates) {
  const QString picture = WritePattern(files.filePath("wide.bmp"), 3000, 150);
  Crop& crop = OpenCrop(picture, 48);
  // Real press, move and release events need a shown, exposed window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&crop));
  crop.HScroll1->setValue(2000 * 15);
  EXPECT_EQ(crop.Picture3->x(), -2000);
  QTest::mousePress(crop.Picture3, Qt::LeftButton, Qt::NoModifier, QPoint(2050, 40));
  QTest::mouseMove(crop.Picture3, QPoint(2060, 45));
  QTest::mouseRelease(crop.Picture3, Qt::LeftButton, Qt::NoModifier, QPoint(2060, 45));
  EXPECT_EQ(crop.Text1->text(), "2060");
  EXPECT_EQ(crop.Text2->text(), "45");
  ExpectPreviewShows(crop, picture, 48, 2060, 45);
}

// Escape leaves the dialog open and the settings page disabled. close() then acts as OK: it stores
// (7, 9) and re-enables the page.
TEST_F(CropDialogTest, AWindowManagerCloseCountsAsOkAndEscapeDoesNothing) {
  Crop& crop = OpenCrop(WritePattern(files.filePath("p.bmp"), 120, 90), 16);
  SendMove(crop.Picture3, {7, 9}, Qt::LeftButton);
  QTest::keyClick(&crop, Qt::Key_Escape);
  EXPECT_TRUE(crop.isVisible());
  EXPECT_FALSE(settings->isEnabled());

  crop.close();
  EXPECT_TRUE(settings->isEnabled()) << "the settings page is never left disabled";
  EXPECT_EQ(State.CropLeft, 7);
  EXPECT_EQ(State.CropTop, 9);
  Flush();
  EXPECT_EQ(Existing<Crop>(), nullptr);
  EXPECT_EQ(ends, 0);
}

TEST_F(CropDialogTest, WithoutAPictureItShowsNothingAndOkStillReturns) {
  // An empty picture leaves Picture3 empty, the scroll bar disabled and the preview all black. OK
  // still returns with the crop at 0.
  Crop& crop = OpenCrop(MakeFile("empty.gif"), 32);
  EXPECT_TRUE(crop.Picture3->Picture().IsNothing());
  EXPECT_FALSE(crop.HScroll1->isEnabled());
  for (Colour c : crop.Picture1Image->hDC().Pixels()) ASSERT_EQ(c, RGB(0, 0, 0));
  QTest::mouseClick(crop.Command1, Qt::LeftButton);
  EXPECT_TRUE(settings->isEnabled());
  EXPECT_EQ(State.CropLeft, 0);
}

// Once OK is clicked, nothing of the dialog's holds the picture: a large photo is not kept beside
// the next file's decode after its own file is done with.
TEST_F(CropDialogTest, OkLetsGoOfThePicture) {
  // OK must clear both State.CropSourcePicture and Picture3. The settings page keeps its own
  // rendered piece, and reopening the dialog loads the picture again.
  Crop& crop = OpenCrop(WritePattern(files.filePath("p.bmp"), 100, 80), 48);
  EXPECT_FALSE(State.CropSourcePicture.IsNothing());
  EXPECT_FALSE(crop.Picture3->Picture().IsNothing());
  QTest::mouseClick(crop.Command1, Qt::LeftButton);
  EXPECT_TRUE(State.CropSourcePicture.IsNothing());
  EXPECT_TRUE(crop.Picture3->Picture().IsNothing());
  // The settings page still shows the chosen piece, and the dialog opens on the picture again.
  EXPECT_FALSE(settings->Picture2->Picture().IsNothing());
  Flush();
  EXPECT_FALSE(Reopen().Picture3->Picture().IsNothing());
}
