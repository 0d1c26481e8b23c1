// The settings page: its preview is the conversion's own render, its options and Next hand the
// right choices on, and a source that cannot be loaded is never passed off as another.
#include <QFile>
#include <QMessageBox>

#include "convert/convert.h"
#include "picture/pictures.h"
#include "tests/support/process.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

QString Fixture(const char* relative) {
  return QStringLiteral(BRX_FIXTURES "/") + QString::fromLatin1(relative);
}

// Every pixel of a surface, for comparing two renders whole.
std::vector<Colour> PixelsOf(const Surface& s) { return {s.Pixels().begin(), s.Pixels().end()}; }

bool AllBlack(const Surface& s) {
  if (s.Empty()) return false;
  for (Colour c : s.Pixels()) {
    if (c != RGB(0, 0, 0)) return false;
  }
  return true;
}

class SettingsPageTest : public WizardTest {
 protected:
  // Lists the files on the source page and goes on to the settings page.
  Form3& ToSettings(const QStringList& sources) {
    Form1& form1 = Start();
    ListFiles(form1, sources);
    QTest::mouseClick(form1.Command4, Qt::LeftButton);
    Form3* form3 = Existing<Form3>();
    EXPECT_NE(form3, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form3));
    return *form3;
  }

  // Answers the next message box and lets a message waiting for the event loop come.
  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // The size of the preview box and its persistent image.
  static QSize PreviewSize(const Form3& form) {
    return {form.Picture1->hDC().Width(), form.Picture1->hDC().Height()};
  }
};

// What brennixico-cli convert writes as a BMP for the picture and settings, read back.
Surface CliRender(const QString& picture, const QString& out, int size, bool crop, int left,
                  int top) {
  std::vector<std::string> args = {BRX_CLI, "convert", "--size", std::to_string(size), "--bmp",
                                   "-o", out.toStdString()};
  if (crop) {
    args.push_back("--crop");
    args.push_back(std::to_string(left) + "," + std::to_string(top));
  }
  args.push_back(picture.toStdString());
  const ProcessResult cli = RunProcess(args);
  EXPECT_EQ(cli.exitCode, 0) << cli.err;
  const Picture written = LoadPicture(out.toStdString());
  return written.Bitmap() ? *written.Bitmap() : Surface();
}

}  // namespace

// Each case goes through the whole page as a user would: options clicked, Next pressed; what
// reaches the save page is, pixel for pixel, what the command line writes for the same choices.
struct HandOnCase {
  const char* name;
  const char* fixture;
  int size;
  bool crop;
  int cropLeft, cropTop;
};

class SettingsHandOnTest : public SettingsPageTest,
                           public ::testing::WithParamInterface<HandOnCase> {};

TEST_P(SettingsHandOnTest, OutputPictureIsWhatTheCommandLineRenders) {
  const HandOnCase& c = GetParam();
  const QString source = Fixture(c.fixture);
  Form3& form = ToSettings({source});
  State.CropLeft = c.cropLeft;
  State.CropTop = c.cropTop;
  if (c.crop) ClickOption(form.Option7);
  ClickOption(c.size == 16 ? form.Option1 : c.size == 32 ? form.Option2 : form.Option3);
  EXPECT_EQ(PreviewSize(form), QSize(c.size, c.size));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  ASSERT_TRUE(Existing<Form5>() && Existing<Form5>()->isVisible());
  EXPECT_TRUE(dialogs->messages.empty());

  const Surface expected =
      CliRender(source, files.filePath("cli.bmp"), c.size, c.crop, c.cropLeft, c.cropTop);
  ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
  const Surface& handed = *State.OutputPicture.Bitmap();
  ASSERT_EQ(handed.Width(), c.size);
  ASSERT_EQ(handed.Height(), c.size);
  EXPECT_EQ(PixelsOf(handed), PixelsOf(expected));
  EXPECT_EQ(State.IconSize, c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SettingsHandOnTest,
    ::testing::Values(HandOnCase{"SqueezedBitmap", "pictures/rose_200x100.bmp", 32, false, 0, 0},
                      HandOnCase{"ReducedJpeg", "pictures/photo_400x300.jpg", 16, false, 0, 0},
                      HandOnCase{"JpegCropped", "pictures/photo_400x300.jpg", 48, true, 130, 77},
                      HandOnCase{"CropPastTheEdge", "pictures/rose_200x100.bmp", 48, true, 180,
                                 70},
                      HandOnCase{"TransparentGif", "pictures/circle_transparent.gif", 48, false,
                                 0, 0},
                      HandOnCase{"Metafile", "metafiles/shapes.emf", 32, false, 0, 0},
                      HandOnCase{"ProgressiveJpeg", "pictures/rose_progressive.jpg", 48, false, 0,
                                 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsPageTest, OptionsRenderAtOnceAndTheTimerCentresThePreview) {
  const QString source = Fixture("pictures/photo_400x300.jpg");
  Form3& form = ToSettings({source});
  // The source page selected 16 X 16 and then 32 X 32.
  EXPECT_TRUE(form.Option2->isChecked());
  EXPECT_EQ(PreviewSize(form), QSize(32, 32));
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 10);

  struct Step {
    QRadioButton* option;
    int size;
    QPoint centred;  // inside the 2-pixel border, from the box's outer size
  };
  for (const Step& s : {Step{form.Option3, 48, {2 + 20, 2 + 12}},
                        Step{form.Option1, 16, {2 + 36, 2 + 28}},
                        Step{form.Option2, 32, {2 + 28, 2 + 20}}}) {
    SCOPED_TRACE(s.size);
    ClickOption(s.option);
    EXPECT_EQ(State.PreviewWidth, s.size);
    EXPECT_EQ(State.PreviewHeight, s.size);
    // Rendered by the click itself, not at some later paint.
    EXPECT_EQ(PixelsOf(form.Picture1->hDC()),
              PixelsOf(RenderPictureFile(source.toStdString(), {s.size, s.size})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Picture1->pos() == s.centred; }))
        << form.Picture1->pos().x() << "," << form.Picture1->pos().y();
  }

  // Crop mode without the dialog: the top-left piece; the crop button follows the mode.
  EXPECT_FALSE(form.Command1->isEnabled());
  ClickOption(form.Option7);
  EXPECT_TRUE(form.Command1->isEnabled());
  EXPECT_EQ(PixelsOf(form.Picture1->hDC()),
            PixelsOf(RenderPictureFile(source.toStdString(), {32, 32, RenderMode::Crop, 0, 0})));
  ClickOption(form.Option6);
  EXPECT_FALSE(form.Command1->isEnabled());

  // The three groups are independent of one another.
  ClickOption(form.Option9);
  EXPECT_TRUE(form.Option9->isChecked());
  EXPECT_TRUE(form.Option2->isChecked());
  EXPECT_TRUE(form.Option6->isChecked());
}

TEST_F(SettingsPageTest, NextHandsOnTheSizeColoursAndMethod) {
  Form3& form = ToSettings({MakePicture("a.png")});
  const QString question = QStringLiteral(
      "Ther is 2 Methods for 16 Colors Icon Please chose Yes for first method or no for second "
      "method");
  struct Choice {
    QRadioButton* size;
    QRadioButton* colour;
    MessageResult answer;  // to the method question, asked only for 16 colours
    std::int16_t iconSize, colourCount;
    std::uint8_t imageList;
  };
  // In order: each Next starts from what the one before it left.
  const Choice choices[] = {
      {nullptr, nullptr, MessageResult::Yes, 32, 256, 0},  // untouched page
      {form.Option1, form.Option9, MessageResult::Yes, 16, 2, 0},
      {form.Option3, form.Option4, MessageResult::No, 48, 2, 1},  // ColourCount left alone
      {form.Option3, form.Option4, MessageResult::Yes, 48, 16, 0},
      {form.Option2, form.Option4, MessageResult::No, 32, 16, 1},
      {form.Option2, form.Option8, MessageResult::Yes, 32, 24, 0},
      {form.Option2, form.Option5, MessageResult::Yes, 32, 256, 0},
  };
  int step = 0;
  for (const Choice& c : choices) {
    SCOPED_TRACE(step++);
    if (c.size) ClickOption(c.size);
    if (c.colour) ClickOption(c.colour);
    dialogs->messages.clear();
    dialogs->answers = {c.answer};
    QTest::mouseClick(form.Command4, Qt::LeftButton);
    EXPECT_EQ(State.IconSize, c.iconSize);
    EXPECT_EQ(State.ColourCount, c.colourCount);
    EXPECT_EQ(State.UseImageListMethod, c.imageList);
    if (c.colour == form.Option4) {
      ASSERT_EQ(dialogs->messages.size(), 1u);
      EXPECT_EQ(dialogs->messages[0].prompt, question);
      EXPECT_EQ(dialogs->messages[0].title, "Choose");
      EXPECT_EQ(dialogs->messages[0].buttons, MessageButtons::YesNo);
      EXPECT_EQ(dialogs->messages[0].icon, MessageIcon::Information);
    } else {
      EXPECT_TRUE(dialogs->messages.empty());
    }
    ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
    EXPECT_EQ(State.OutputPicture.Bitmap()->Width(), c.iconSize);
    EXPECT_EQ(*State.OutputPicture.Bitmap(), form.Picture1->hDC());
    Form5& form5 = *Existing<Form5>();
    ASSERT_TRUE(form5.isVisible());
    QTest::mouseClick(form5.Command3, Qt::LeftButton);
    ASSERT_TRUE(form.isVisible());
  }
}

TEST_F(SettingsPageTest, AChoiceCarriesOverToTheNextFile) {
  const QString first = MakePicture("first.bmp", qRgb(200, 30, 30));
  const QString second = MakePicture("second.bmp", qRgb(30, 30, 200));
  Form3& form = ToSettings({first, second});
  ClickOption(form.Option7);
  ClickOption(form.Option3);
  State.CropLeft = 5;
  State.CropTop = 3;
  ClickOption(form.Option1);  // a crop chosen at 48 stays in force at 16
  EXPECT_EQ(PixelsOf(form.Picture1->hDC()),
            PixelsOf(RenderPictureFile(first.toStdString(), {16, 16, RenderMode::Crop, 5, 3})));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  QTest::mouseClick(Existing<Form5>()->Command4, Qt::LeftButton);

  // The next file of the run, with the same choices, drawn when the page is shown again.
  ASSERT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Option7->isChecked());
  EXPECT_TRUE(form.Command1->isEnabled());
  const auto expected =
      PixelsOf(RenderPictureFile(second.toStdString(), {16, 16, RenderMode::Crop, 5, 3}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return PixelsOf(form.Picture1->hDC()) == expected; }));
}

TEST_F(SettingsPageTest, AFileChangedOnDiskIsShownAsItIsNow) {
  const QString path = MakePicture("changing.bmp", qRgb(200, 30, 30));
  Form3& form = ToSettings({path});
  EXPECT_EQ(form.Picture1->Point(5, 5), RGB(200, 30, 30));
  QImage blue(40, 30, QImage::Format_RGB32);
  blue.fill(qRgb(30, 30, 200));
  ASSERT_TRUE(blue.save(path, "BMP"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                               QFileDevice::FileModificationTime));
  file.close();
  form.repaint();
  EXPECT_EQ(form.Picture1->Point(5, 5), RGB(30, 30, 200));
}

TEST_F(SettingsPageTest, ASourceThatCannotBeLoadedIsNeverPassedOffAsAnother) {
  const QString good = MakePicture("good.bmp", qRgb(200, 30, 30));
  const QString broken = MakeFile("broken.jpg");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8\xFF\xE0 this is not a photo");
  }
  Form3& form = ToSettings({good, broken});
  Settle();
  EXPECT_TRUE(dialogs->messages.empty());
  // Each offer to skip the file is declined: the page stays on it.
  dialogs->answers.assign(3, MessageResult::No);
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  const Picture firstOutput = State.OutputPicture;
  QTest::mouseClick(Existing<Form5>()->Command4, Qt::LeftButton);
  ASSERT_TRUE(form.isVisible());
  ASSERT_EQ(State.SourceFiles.value(0), broken);

  // Repaints and option clicks render black and say nothing more after the first message.
  form.repaint();
  ClickOption(form.Option3);
  form.repaint();
  Settle();
  EXPECT_TRUE(AllBlack(form.Picture1->hDC()));
  EXPECT_TRUE(form.Picture2->Picture().IsNothing());
  ASSERT_EQ(dialogs->messages.size(), 1u);
  const ScriptedDialogs::MessageCall message = dialogs->messages[0];
  EXPECT_TRUE(message.prompt.contains(broken)) << message.prompt;
  EXPECT_TRUE(message.prompt.contains(QStringLiteral("无法载入图片"))) << message.prompt;
  EXPECT_EQ(message.buttons, MessageButtons::YesNo);
  EXPECT_EQ(message.title, QStringLiteral("错误"));
  EXPECT_EQ(State.SkippedFiles, QStringList());

  // Next says it again and stays; nothing is handed on.
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(Existing<Form5>()->isVisible());
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(dialogs->messages[1].prompt, message.prompt);
  EXPECT_EQ(State.OutputPicture.Bitmap(), firstOutput.Bitmap());
  EXPECT_EQ(State.IconSize, 32) << "the previous file's choice, untouched";

  // Mended on disk, the same file goes through.
  QImage fixed(40, 30, QImage::Format_RGB32);
  fixed.fill(qRgb(30, 200, 30));
  ASSERT_TRUE(fixed.save(broken, "JPEG", 100));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_TRUE(Existing<Form5>()->isVisible());
  EXPECT_EQ(dialogs->messages.size(), 2u);
  ASSERT_NE(State.OutputPicture.Bitmap(), nullptr);
  EXPECT_GT(GreenOf(static_cast<Colour>(State.OutputPicture.Bitmap()->Point(3, 3))), 150);
}

TEST_F(SettingsPageTest, BackAndCancelWorkWithASourceThatCannotBeLoaded) {
  dialogs->answers.assign(2, MessageResult::No);
  Form3& form = ToSettings({MakeFile("empty.bmp")});
  Settle();
  EXPECT_EQ(dialogs->messages.size(), 1u);
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(Existing<Form1>()->isVisible());
  QTest::mouseClick(Existing<Form1>()->Command4, Qt::LeftButton);
  Settle();
  EXPECT_EQ(dialogs->messages.size(), 2u) << "a new visit tells again";
  QTest::mouseClick(form.Command5, Qt::LeftButton);
  EXPECT_EQ(ends, 1);
}

TEST_F(SettingsPageTest, QtsOwnButtonsSpeakChinese) {
  QMessageBox box(QMessageBox::Information, "Choose", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")))
      << box.button(QMessageBox::Yes)->text();
  EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")))
      << box.button(QMessageBox::No)->text();
}

// A run of three pictures of which one is deleted after listing: its load failure offers to skip
// it; Yes leaves it out and goes on with the next file (or to the finish page after the last),
// no file already written is asked about again, and the finish page counts and names the skip.
struct SkipCase {
  const char* name;
  int gone;  // which of the three files is deleted
};

class SkipTest : public SettingsPageTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, ASkippedFileLeavesTheRunAndTheFinishPageNamesIt) {
  const SkipCase& c = GetParam();
  const QStringList sources = {MakePicture("one.bmp", qRgb(200, 30, 30)),
                               MakePicture("two.bmp", qRgb(30, 200, 30)),
                               MakePicture("three.bmp", qRgb(30, 30, 200))};
  Form1& form1 = Start();
  ListFiles(form1, sources);
  ASSERT_TRUE(QFile::remove(sources[c.gone]));
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  Form3& form = *Existing<Form3>();
  const auto icon = [&](int i) { return Form5::WithExtension(sources[i], QStringLiteral("Ico")); };
  for (int i = 0; i < 3; ++i) {
    if (i == c.gone) continue;
    // The page is up for this file; the box for a deleted one before it has been answered Yes
    // (the scripted default), which went on to this file on the same page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return State.SourceFiles.value(0) == sources[i]; })) << i;
    ASSERT_TRUE(form.isVisible()) << i;
    QTest::mouseClick(form.Command4, Qt::LeftButton);
    auto* form5 = Existing<Form5>();
    ASSERT_TRUE(form5 && form5->isVisible()) << i;
    EXPECT_EQ(form5->Text1->text(), icon(i));
    QTest::mouseClick(form5->Command4, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(icon(i))) << i;
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return Existing<Form7>() && Existing<Form7>()->isVisible(); }));
  Form7* form7 = Existing<Form7>();
  // One message in all: the offer to skip, naming the file; no question about replacing.
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_TRUE(dialogs->messages[0].prompt.contains(sources[c.gone]));
  EXPECT_EQ(dialogs->messages[0].buttons, MessageButtons::YesNo);
  EXPECT_FALSE(QFileInfo::exists(icon(c.gone)));
  EXPECT_EQ(State.WrittenFiles, 2);
  EXPECT_EQ(State.SkippedFiles, QStringList{sources[c.gone]});
  EXPECT_EQ(form7->Label1->text(), QStringLiteral("已转换 2 个文件，跳过 1 个"));
  EXPECT_TRUE(form7->Label2->isVisible());
  EXPECT_TRUE(form7->Label2->text().contains(QFileInfo(sources[c.gone]).fileName()))
      << form7->Label2->text();
}

INSTANTIATE_TEST_SUITE_P(Runs, SkipTest,
                         ::testing::Values(SkipCase{"InTheMiddle", 1}, SkipCase{"AtTheEnd", 2},
                                           SkipCase{"AtTheStart", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsPageTest, ARunWithEveryFileWrittenSaysAllConverted) {
  Form3& form = ToSettings({MakePicture("only.bmp")});
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  QTest::mouseClick(Existing<Form5>()->Command4, Qt::LeftButton);
  Form7* form7 = Existing<Form7>();
  ASSERT_TRUE(form7 && form7->isVisible());
  EXPECT_EQ(form7->Label1->text(), QStringLiteral("全部成功转换！"));
  EXPECT_FALSE(form7->Label2->isVisible());
}

// Tab into an option group lands on its checked option, whichever it is; the arrow keys still
// move within the group, and Tab from the group goes on past it.
TEST_F(SettingsPageTest, TabIntoAGroupLandsOnItsCheckedOption) {
  Form3& form = ToSettings({MakePicture("tab.bmp")});
  ClickOption(form.Option3);
  ClickOption(form.Option8);
  // From the last button, Tab goes round to the page's first group.
  form.Command5->setFocus(Qt::TabFocusReason);
  for (QRadioButton* lands : {form.Option3, form.Option8, form.Option6}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), lands)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none");
  }
  // Back into the colour group from after it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form.Option8);
  // An arrow moves the choice within the group, and Tab into the group follows the choice.
  QTest::keyClick(form.Option8, Qt::Key_Up);
  EXPECT_TRUE(form.Option5->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), form.Option5);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form.Option3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.Option5);
}
