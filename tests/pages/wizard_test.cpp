// The wizard as a whole: start, the ways out, the runs through the pages and the queue.
#include <sys/stat.h>

#include <QImage>

#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

// Returns the first wizard window in the list whose Existing() is non-null, or nullptr when none
// is. Tests use a nullptr result to show that a way out left none of these windows alive.
QWidget* AnyWindow() {
  for (auto name :
       {WindowName::Form1, WindowName::Form3, WindowName::Form5, WindowName::Form7,
        WindowName::frmAbout, WindowName::Crop, WindowName::MskColor, WindowName::Wait}) {
    if (QWidget* window = Window(name).Existing()) return window;
  }
  return nullptr;
}

// An 8 x 6 gradient that needs no file. Each channel stays within 0..255; for example, pixel (7,
// 5) is qRgb(210, 200, 60), since 7*30, 5*40 and 200-7*20.
QImage ClipboardPicture() {
  QImage image(8, 6, QImage::Format_RGB32);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, qRgb(x * 30, y * 40, 200 - x * 20));
  }
  return image;
}

}  // namespace

TEST_F(WizardTest, StartShowsOnlyTheSourcePageAndCancelEndsAtOnce) {
  Form1& form1 = Start();
  EXPECT_TRUE(form1.isVisible());
  // None of the later pages, the about box or the wait window may have been created yet:
  // Existing() must give nullptr for each of them.
  for (auto name : {WindowName::Form3, WindowName::Form5, WindowName::Form7, WindowName::frmAbout,
                    WindowName::Wait}) {
    EXPECT_EQ(Window(name).Existing(), nullptr);
  }
  // Command5 is the source page's Cancel, as the test name has it. It must end the program exactly
  // once, with no message box.
  QTest::mouseClick(form1.Command5, Qt::LeftButton);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(dialogs->messages.empty());  // no question, no complaint about a missing file
  EXPECT_EQ(AnyWindow(), nullptr);
}

// Every way out of every page ends the program once and removes the clipboard file with its
// private folder.
struct ExitCase {
  // Also the test-name suffix, through the naming lambda of the instantiation.
  const char* name;
  // The page the exit is taken from; the test walks there from the settings page.
  WindowName page;
  bool closeWindow;  // the window's close box instead of Cancel / Finish
};

class WizardExitTest : public WizardTest, public ::testing::WithParamInterface<ExitCase> {};

// A clipboard picture is used so that a clipboard file and its folder exist before the exit.
// Checking that the exit removes them is the point of the test.
TEST_P(WizardExitTest, EndsTheProgramAndRemovesTheClipboardFile) {
  const ExitCase& c = GetParam();
  QGuiApplication::clipboard()->setImage(ClipboardPicture());
  Form1& form1 = Start();
  // Command4 may not be enabled as soon as the option is clicked, so qWaitFor processes events
  // until it is or the wait times out.
  ClickOption(form1.Option1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.Command4->isEnabled(); }));
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  Form3* form3 = Existing<Form3>();
  ASSERT_NE(form3, nullptr);
  ASSERT_TRUE(form3->isVisible());

  const QString clip = ClipboardFilePath();
  const QString folder = QFileInfo(clip).absolutePath();
  ASSERT_TRUE(QFileInfo::exists(clip));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // The 0777 mask keeps only the permission bits of st_mode. 0700 means the owner alone may read,
  // write and enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the clipboard folder is private";
  EXPECT_TRUE(folder.startsWith(QDir::tempPath()));

  // Starts at the settings page with its Command5. The Form1 case goes back with Command3. The
  // others go on with Command4 to the save page and, for Form7, once more to the finish page,
  // whose way out is Command4.
  QWidget* page = form3;
  QPushButton* exitButton = form3->Command5;
  if (c.page == WindowName::Form1) {
    QTest::mouseClick(form3->Command3, Qt::LeftButton);
    page = &form1;
    exitButton = form1.Command5;
  } else if (c.page != WindowName::Form3) {
    QTest::mouseClick(form3->Command4, Qt::LeftButton);
    Form5* form5 = Existing<Form5>();
    ASSERT_NE(form5, nullptr);
    page = form5;
    exitButton = form5->Command5;
    if (c.page == WindowName::Form7) {
      QTest::mouseClick(form5->Command4, Qt::LeftButton);
      Form7* form7 = Existing<Form7>();
      ASSERT_NE(form7, nullptr);
      page = form7;
      exitButton = form7->Command4;
    }
  }
  ASSERT_TRUE(page->isVisible());
  // Nothing may have ended the program on the walk, so the count of 1 checked below belongs to the
  // exit alone.
  ASSERT_EQ(ends, 0);

  if (c.closeWindow) {
    // QWidget::close sends the same close event as the window's close box.
    page->close();
  } else {
    QTest::mouseClick(exitButton, Qt::LeftButton);
  }
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(QFileInfo::exists(clip));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(AnyWindow(), nullptr);
  // After Flush(), every top-level widget of the application is checked, including any the named
  // list in AnyWindow does not cover.
  Flush();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
  }
}

// Four pages times two ways out gives eight cases. The lambda names each case from ExitCase::name,
// for example EveryPage/WizardExitTest.EndsTheProgramAndRemovesTheClipboardFile/SourceCancel.
INSTANTIATE_TEST_SUITE_P(EveryPage, WizardExitTest,
                         ::testing::Values(ExitCase{"SourceCancel", WindowName::Form1, false},
                                           ExitCase{"SourceClosed", WindowName::Form1, true},
                                           ExitCase{"SettingsCancel", WindowName::Form3, false},
                                           ExitCase{"SettingsClosed", WindowName::Form3, true},
                                           ExitCase{"SaveCancel", WindowName::Form5, false},
                                           ExitCase{"SaveClosed", WindowName::Form5, true},
                                           ExitCase{"FinishFinish", WindowName::Form7, false},
                                           ExitCase{"FinishClosed", WindowName::Form7, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A run goes source -> (settings -> save) once per file -> finish, each page appearing where
// the one before it stood.
struct RunCase {
  const char* name;
  // For 0, the run uses the clipboard source instead of listed files, which still gives one source
  // once Next has made the file.
  int files;  // 0: the clipboard picture
};

class WizardRunTest : public WizardTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(WizardRunTest, VisitsTheSettingsAndSavePagesOncePerFile) {
  const RunCase& c = GetParam();
  if (c.files == 0) QGuiApplication::clipboard()->setImage(ClipboardPicture());
  Form1& form1 = Start();
  // The source page is moved to a known spot, (180, 140), so the test can check that the first
  // settings page opens exactly there.
  form1.move(180, 140);
  QStringList sources;
  if (c.files > 0) {
    for (int i = 0; i < c.files; ++i) sources << MakePicture(QStringLiteral("pic%1.bmp").arg(i));
    ListFiles(form1, sources);
  } else {
    ClickOption(form1.Option1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form1.Command4->isEnabled(); }));
  }

  // The counter is installed on the whole application before Next and removed before the final
  // checks. It records the shows of the run only, read by class name from counter.shows.
  ShowCounter counter;
  QApplication::instance()->installEventFilter(&counter);
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  // The clipboard file's path is only known after Next has written it. Adding it makes the loop
  // treat it as the single source.
  if (c.files == 0) sources << ClipboardFilePath();
  const int n = static_cast<int>(sources.size());
  // With 1 file and with the clipboard, n is 1, so MoreFiles is kFalse; with 3 files it is kTrue.
  EXPECT_EQ(State.MoreFiles, n >= 2 ? kTrue : kFalse);
  EXPECT_FALSE(form1.isVisible());

  QPoint place(180, 140);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    Form3* form3 = Existing<Form3>();
    ASSERT_NE(form3, nullptr);
    ASSERT_TRUE(form3->isVisible());
    EXPECT_EQ(form3->pos(), place);
    // The file being worked on is always the first in the queue, so after i saves it must be the
    // i-th source.
    EXPECT_EQ(State.SourceFiles.value(0), sources[i]);
    if (c.files > 0) {
      // The source page selected 16 X 16 and then 32 X 32, and each selection reacted.
      EXPECT_TRUE(form3->Option2->isChecked());
      EXPECT_EQ(State.PreviewWidth, 32);
    }
    QTest::mouseClick(form3->Command4, Qt::LeftButton);
    Form5* form5 = Existing<Form5>();
    ASSERT_NE(form5, nullptr);
    ASSERT_TRUE(form5->isVisible());
    EXPECT_FALSE(form3->isVisible());
    EXPECT_EQ(form5->pos(), place);
    // The user moves the save page; the next page must follow it there.
    place += QPoint(13, 7);
    form5->move(place);
    QTest::mouseClick(form5->Command4, Qt::LeftButton);
    EXPECT_FALSE(form5->isVisible());
  }
  QApplication::instance()->removeEventFilter(&counter);

  Form7* form7 = Existing<Form7>();
  ASSERT_NE(form7, nullptr);
  EXPECT_TRUE(form7->isVisible());
  EXPECT_EQ(form7->pos(), place);
  // Each file shows the settings and save pages once. The finish page shows once, and the source
  // page never shows during the run.
  EXPECT_EQ(counter.shows["Form3"], n);
  EXPECT_EQ(counter.shows["Form5"], n);
  EXPECT_EQ(counter.shows["Form7"], 1);
  EXPECT_EQ(counter.shows["Form1"], 0);
  if (n >= 2) {
    // With several files, each save shifts the queue left and fills the end with an empty string.
    // After 3 saves that leaves three empty strings.
    EXPECT_EQ(State.SourceFiles, QStringList(n, QString()));
  } else {
    EXPECT_EQ(State.SourceFiles, sources);  // a single source never moves
  }
  // Reaching the finish page does not end the program; only its Finish or close box does, as the
  // exit cases show.
  EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, WizardRunTest,
                         ::testing::Values(RunCase{"OneFile", 1}, RunCase{"ThreeFiles", 3},
                                           RunCase{"Clipboard", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(WizardTest, BackKeepsTheQueueAndTheSourcePageRestartsIt) {
  Form1& form1 = Start();
  const QStringList sources = {MakePicture("a.gif"), MakePicture("b.jpg"), MakePicture("c.emf")};
  ListFiles(form1, sources);
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  Form3& form3 = *Existing<Form3>();
  // A choice other than the default, so the test can see later whether the page kept it or reset
  // it.
  ClickOption(form3.Option3);

  // Back from the save page does not advance: the same file again.
  QTest::mouseClick(form3.Command4, Qt::LeftButton);
  Form5& form5 = *Existing<Form5>();
  // Command3 on the save page is Back. It returns to the same file's settings and leaves the queue
  // whole.
  QTest::mouseClick(form5.Command3, Qt::LeftButton);
  EXPECT_TRUE(form3.isVisible());
  EXPECT_FALSE(form5.isVisible());
  EXPECT_EQ(State.SourceFiles, sources);
  EXPECT_TRUE(form3.Option3->isChecked()) << "a page keeps its choices between visits";

  // One save on, then back to the source page in the middle of the run.
  QTest::mouseClick(form3.Command4, Qt::LeftButton);
  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  // One save drops a.gif from the front and appends an empty string: {b.jpg, c.emf, ""}.
  EXPECT_EQ(State.SourceFiles, (QStringList{sources[1], sources[2], QString()}));
  QTest::mouseClick(form3.Command3, Qt::LeftButton);
  EXPECT_TRUE(form1.isVisible());
  EXPECT_FALSE(form3.isVisible());
  // Going back mid-run leaves the source page's list showing all three files, not the shortened
  // queue.
  EXPECT_EQ(Entries(form1), sources);
  EXPECT_TRUE(form1.Option2->isChecked());

  // Next on the source page rebuilds the queue from the list. It also resets the settings page's
  // size choice, despite the Option3 picked earlier.
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  EXPECT_TRUE(form3.isVisible());
  EXPECT_EQ(State.SourceFiles, sources);
  EXPECT_EQ(State.MoreFiles, kTrue);
  EXPECT_TRUE(form3.Option2->isChecked()) << "a file run starts at 32 X 32 again";
}

TEST_F(WizardTest, AltNPressesNext) {
  Form1& form1 = Start();
  ListFiles(form1, {MakeFile("a.bmp")});
  // The Alt+N shortcut reaches the page only when its window is active, hence the wait for
  // activation.
  form1.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form1));
  QTest::keyClick(&form1, Qt::Key_N, Qt::AltModifier);
  // A mnemonic presses its button with a short visible delay.
  EXPECT_TRUE(QTest::qWaitFor([] { return Existing<Form3>() && Existing<Form3>()->isVisible(); }));
  EXPECT_EQ(State.SourceFiles, QStringList{files.filePath("a.bmp")});
}
