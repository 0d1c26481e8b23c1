// The mask editor as the user drives it from the save page: marks by pixel, by colour and
// automatically, refresh, and the ways back to the save page with the marked picture.
#include "convert/convert.h"
#include "pages/Wait.h"
#include "tests/pages/pixels.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

constexpr Colour kWhite = RGB(255, 255, 255);
constexpr Colour kRed = RGB(200, 0, 0);

// White with a red column at x = 3 cutting it in two and a lone red pixel.
Surface Scene(int size) {
  Surface s(size, size, kWhite);
  for (int y = 0; y < size; ++y) s.SetPixel(3, y, kRed);
  s.SetPixel(9, 11, kRed);
  return s;
}

// The same pixels, whatever background colour each surface keeps.
testing::AssertionResult SamePixels(const Surface& a, const Surface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    return testing::AssertionFailure()
           << a.Width() << "x" << a.Height() << " against " << b.Width() << "x" << b.Height();
  }
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.Point(x, y) != b.Point(x, y)) {
        return testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
      }
    }
  }
  return testing::AssertionSuccess();
}

Pixels Marked(const Surface& s) { return PixelsOf(s, kMaskColour); }

}  // namespace

class MaskEditorTest : public WizardTest {
 protected:
  // Goes to the save page with `preview` handed on and opens the editor over it.
  MskColor& Open(const Surface& preview) {
    if (!Existing<Form5>() || !Existing<Form5>()->isVisible()) {
      Form1& form1 = Start();
      ListFiles(form1, {MakePicture(QStringLiteral("pics/sun.gif"))});
      QTest::mouseClick(form1.Command4, Qt::LeftButton);
      QTest::mouseClick(Existing<Form3>()->Command4, Qt::LeftButton);
    }
    HandOn(preview);
    form5 = Existing<Form5>();
    QTest::mouseClick(form5->Command2, Qt::LeftButton);
    MskColor* editor = Existing<MskColor>();
    EXPECT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(form5->isEnabled()) << "the save page waits for the editor";
    return *editor;
  }

  // A click at the centre of the cell showing picture pixel (x, y).
  static void ClickCell(MskColor& editor, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    const auto& g = editor.Geometry();
    QTest::mouseClick(editor.Picture3, button, Qt::NoModifier,
                      QPoint(x * g.step + g.step / 2, y * g.step + g.step / 2));
  }

  static Surface Small(const MskColor& editor) { return std::as_const(*editor.myoP).hDC(); }

  Form5* form5 = nullptr;
};

class MaskEditorSizeTest : public MaskEditorTest, public ::testing::WithParamInterface<int> {};

TEST_P(MaskEditorSizeTest, MarksByPixelAndByColourAndHandsThePictureBack) {
  const int size = GetParam();
  const Surface preview = Scene(size);
  MskColor& editor = Open(preview);
  const int view = size == 48 ? 336 : 321;
  EXPECT_EQ(editor.Picture3->size(), QSize(view, view));
  EXPECT_EQ(editor.myoP->size(), QSize(size, size));
  EXPECT_TRUE(SamePixels(Small(editor), preview));
  EXPECT_EQ(editor.CellSize, size == 16 ? 20 : size == 32 ? 10 : 7);
  EXPECT_TRUE(editor.Option1_0->isChecked());

  // Pixel mode: one cell, twice (still marked); other buttons do nothing.
  ClickCell(editor, 5, 7);
  ClickCell(editor, 5, 7);
  ClickCell(editor, 6, 2, Qt::RightButton);
  ClickCell(editor, 6, 3, Qt::MiddleButton);
  EXPECT_EQ(Marked(Small(editor)), (Pixels{{5, 7}}));
  EXPECT_EQ(editor.Picture3->Point(5 * editor.Geometry().step + 2, 7 * editor.Geometry().step + 2),
            static_cast<std::int32_t>(kMaskColour));

  // Colour mode: a click on red marks every red pixel, and keeps the mark made before.
  QTest::mouseClick(editor.Option1_1, Qt::LeftButton);
  EXPECT_EQ(editor.MaskMode, MskColor::kColourMode);
  ClickCell(editor, 3, 0);
  Pixels expected = PixelsOf(preview, kRed);
  expected.insert({5, 7});
  EXPECT_EQ(Marked(Small(editor)), expected);
  EXPECT_TRUE(editor.isEnabled());

  // OK: the save page is free again and saves the marked picture, marks transparent.
  const Surface marked = Small(editor);
  QTest::mouseClick(editor.Command1, Qt::LeftButton);
  Flush();
  EXPECT_EQ(Existing<MskColor>(), nullptr);
  EXPECT_TRUE(form5->isEnabled());
  ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
  EXPECT_EQ(*State.OutputPicture.Bitmap(), marked);
  EXPECT_TRUE(SamePixels(std::as_const(*form5->myoP).hDC(), marked)) << "the page took it up";
  const QString target = form5->Text1->text();
  QTest::mouseClick(form5->Command4, Qt::LeftButton);
  EXPECT_TRUE(dialogs->messages.empty());
  EXPECT_EQ(Contents(target),
            Written([&](const std::string& path) { WriteIconFirstMethod(marked, 256, path); }));
}

TEST_P(MaskEditorSizeTest, AutomaticMaskTakesTheCornerColourEverywhereThenPixelMode) {
  const int size = GetParam();
  const Surface preview = Scene(size);
  MskColor& editor = Open(preview);
  QTest::mouseClick(editor.Option1_1, Qt::LeftButton);

  ShowCounter counter;
  QApplication::instance()->installEventFilter(&counter);
  QTest::mouseClick(editor.Option1_2, Qt::LeftButton);
  QApplication::instance()->removeEventFilter(&counter);
  EXPECT_EQ(counter.shows["Wait"], 1);
  Flush();
  EXPECT_EQ(Existing<Wait>(), nullptr) << "the wait box goes when the mask is done";
  EXPECT_TRUE(editor.isEnabled());
  // Both white halves, the one cut off from the corner too.
  EXPECT_EQ(Marked(Small(editor)), PixelsOf(preview, kWhite));
  EXPECT_EQ(editor.CornerColour, static_cast<std::int32_t>(kWhite));
  EXPECT_TRUE(editor.Option1_0->isChecked());
  EXPECT_EQ(editor.MaskMode, MskColor::kPixelMode);

  // Back in pixel mode: a click marks one red pixel only.
  ClickCell(editor, 3, 4);
  Pixels expected = PixelsOf(preview, kWhite);
  expected.insert({3, 4});
  EXPECT_EQ(Marked(Small(editor)), expected);

  // Refresh starts again from the settings page's preview, mode and button kept.
  QTest::mouseClick(editor.Option1_1, Qt::LeftButton);
  QTest::mouseClick(editor.Command2, Qt::LeftButton);
  EXPECT_TRUE(SamePixels(Small(editor), preview));
  EXPECT_TRUE(Marked(Small(editor)).empty());
  EXPECT_EQ(editor.MaskMode, MskColor::kColourMode);
  EXPECT_TRUE(editor.Option1_1->isChecked());
}

INSTANTIATE_TEST_SUITE_P(IconSizes, MaskEditorSizeTest, ::testing::Values(16, 32, 48));

TEST_F(MaskEditorTest, GridColouredCornerMarksNothing) {
  Surface preview = Scene(32);
  preview.SetPixel(0, 0, MaskGrid::kGridColour);
  MskColor& editor = Open(preview);
  QTest::mouseClick(editor.Option1_1, Qt::LeftButton);
  QTest::mouseClick(editor.Option1_2, Qt::LeftButton);
  EXPECT_TRUE(SamePixels(Small(editor), preview));
  EXPECT_TRUE(editor.Option1_2->isChecked());
  EXPECT_EQ(editor.MaskMode, MskColor::kColourMode);
  EXPECT_EQ(Existing<Wait>(), nullptr);
}

TEST_F(MaskEditorTest, ClosingByTheWindowCountsAsOkAndEscapeDoesNothing) {
  MskColor& editor = Open(Scene(16));
  EXPECT_FALSE(editor.windowFlags() & Qt::WindowCloseButtonHint);
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_FALSE(form5->isEnabled());

  ClickCell(editor, 1, 1);
  const Surface marked = Small(editor);
  editor.close();  // as a window manager would
  Flush();
  EXPECT_EQ(Existing<MskColor>(), nullptr);
  EXPECT_TRUE(form5->isEnabled());
  ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
  EXPECT_EQ(*State.OutputPicture.Bitmap(), marked);
  EXPECT_EQ(ends, 0);
}

TEST_F(MaskEditorTest, ReopenedEditorStartsFromThePreviewInPixelMode) {
  const Surface preview = Scene(32);
  MskColor& first = Open(preview);
  ClickCell(first, 0, 0);
  QTest::mouseClick(first.Option1_1, Qt::LeftButton);
  QTest::mouseClick(first.Command1, Qt::LeftButton);
  Flush();

  QTest::mouseClick(form5->Command2, Qt::LeftButton);
  MskColor* again = Existing<MskColor>();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(SamePixels(Small(*again), preview)) << "earlier marks are not shown again";
  EXPECT_TRUE(again->Option1_0->isChecked());
  EXPECT_EQ(again->MaskMode, MskColor::kPixelMode);
  ClickCell(*again, 3, 5);
  EXPECT_EQ(Marked(Small(*again)), (Pixels{{3, 5}}));
}

TEST_F(MaskEditorTest, EditorWithoutAnIconSizeIgnoresClicksAndStillHandsBack) {
  Open(Scene(16));
  QTest::mouseClick(Existing<MskColor>()->Command1, Qt::LeftButton);
  Flush();
  State.IconSize = 0;  // nothing chosen: the editor cannot lay out its grid
  QTest::mouseClick(form5->Command2, Qt::LeftButton);
  MskColor& editor = *Existing<MskColor>();
  const Surface small = Small(editor);
  for (QPushButton* mode : {editor.Option1_0, editor.Option1_1}) {
    QTest::mouseClick(mode, Qt::LeftButton);
    QTest::mouseClick(editor.Picture3, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  }
  QTest::mouseClick(editor.Option1_2, Qt::LeftButton);
  EXPECT_TRUE(SamePixels(Small(editor), small));
  QTest::mouseClick(editor.Command1, Qt::LeftButton);
  Flush();
  EXPECT_TRUE(form5->isEnabled());
}
