// The save page: the path it proposes, the file each choice writes, and what a failed save does.
#include <sys/stat.h>

#include <QFile>

#include "convert/convert.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

// ASSERT_TRUE can be used here only because the helper returns void. A failed open returns from
// this helper alone: the test is marked failed but the caller goes on to chmod or to the save.
void WriteContents(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A picture with a few colours, the mask colour among them.
Surface Preview(int size) {
  // The base colour covers every pixel that neither of the two later passes overwrites.
  Surface s(size, size, RGB(20, 120, 220));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Marks the diagonals where x + y is a multiple of 5. At size 16 that is (0,0), (0,5), (1,4)
      // and so on, giving the preview a second colour.
      if ((x + y) % 5 == 0) s.SetPixel(x, y, RGB(250, 200, 10));
    }
  }
  // Runs after the stripes, so the top-left quarter is solid mask colour. Integer division makes
  // it 4 x 4 at size 16, 8 x 8 at 32 and 12 x 12 at 48.
  s.FillRect(0, 0, size / 4, size / 4, kMaskColour);
  return s;
}

}  // namespace

// Only the file name's last dot counts. "/a.b/icon" has no dot in its name, so ".Ico" is appended.
// "x.tar.gz" keeps ".tar". A trailing dot gets "Ico" after it. An empty path and a path ending in
// "/" come back unchanged.
TEST(SavePagePaths, ExtensionReplacesWhatFollowsTheLastDotOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/pic/sun.jpg", "/pic/sun.Ico"},
      {"/pic/sun.jpeg", "/pic/sun.Ico"},
      {"/out/icon", "/out/icon.Ico"},
      {"/a.b/icon", "/a.b/icon.Ico"},
      {"/out/x.tar.gz", "/out/x.tar.Ico"},
      {"/out/trail.", "/out/trail.Ico"},
      {"sun.Bmp", "sun.Ico"},
      {"", ""},
      {"/out/", "/out/"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(Form5::WithExtension(QString::fromUtf8(path), QStringLiteral("Ico")),
              QString::fromUtf8(expected))
        << path;
  }
  // An extension already there is swapped for the new one, which the BMP option relies on when it
  // rewrites a proposal.
  EXPECT_EQ(Form5::WithExtension(QStringLiteral("/pic/sun.Ico"), QStringLiteral("Bmp")),
            QStringLiteral("/pic/sun.Bmp"));
}

// With no last-used path, the proposal stays in the source's folder. With one, only its folder is
// taken and combined with the source's base name. A clipboard source is never proposed in its own
// temporary folder; it falls back to the pictures folder passed as the last argument.
TEST(SavePagePaths, ProposalIsTheSourceNameInTheLastFolderUsed) {
  struct Case {
    const char* source;
    bool clipboard;
    const char* lastUsed;
    const char* expected;
  };
  const Case cases[] = {
      {"/pic/sun.jpeg", false, "", "/pic/sun.Ico"},
      {"/pic/moon.gif", false, "/out/sun.Bmp", "/out/moon.Ico"},
      {"/tmp/brennixico-x/Clip.bmp", true, "", "/home/me/Pictures/Clip.Ico"},
      {"/tmp/brennixico-x/Clip.bmp", true, "/out/sun.Ico", "/out/Clip.Ico"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Form5::ProposedPath(QString::fromUtf8(c.source), c.clipboard, QString::fromUtf8(c.lastUsed),
                            QStringLiteral("/home/me/Pictures")),
        QString::fromUtf8(c.expected))
        << c.source << " after " << c.lastUsed;
  }
}

class SavePageTest : public WizardTest {
 protected:
  // Goes through the source and settings pages with `sources` listed; returns the save page.
  Form5& ToSavePage(const QStringList& sources) {
    // The source page must be passed first: its Next is what opens the settings page, whose Next
    // then opens the save page.
    Form1& form1 = Start();
    ListFiles(form1, sources);
    QTest::mouseClick(form1.Command4, Qt::LeftButton);
    return NextFromSettings();
  }

  // Shared by ToSavePage and by the multi-file test. After a save or Back, the settings page is
  // showing again, and this presses its Next once more.
  Form5& NextFromSettings() {
    Form3* form3 = Existing<Form3>();
    EXPECT_NE(form3, nullptr);
    QTest::mouseClick(form3->Command4, Qt::LeftButton);
    Form5* form5 = Existing<Form5>();
    EXPECT_NE(form5, nullptr);
    EXPECT_TRUE(form5->isVisible());
    return *form5;
  }

  // True only when the finish page both exists and is visible.
  static bool OnFinishPage() { return Existing<Form7>() && Existing<Form7>()->isVisible(); }
};

// Each choice writes exactly what the shared conversion (and so the command line) writes.
struct MethodCase {
  const char* name;
  int size;
  bool bmp;
  bool imageList;
  int colours;
  const char* extension;
};

class SavePageMethodTest : public SavePageTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(SavePageMethodTest, WritesWhatTheConversionWrites) {
  const MethodCase& c = GetParam();
  const QString source = MakePicture(QStringLiteral("pics/sun.jpeg"));
  Form5& form5 = ToSavePage({source});
  const Surface preview = Preview(c.size);
  // Hands on the preview with the case's colour count and method before the page's path is read.
  HandOn(preview, c.colours, c.imageList);
  // Choosing BMP rewrites the proposed extension, which is why the expected path below uses the
  // case's extension.
  if (c.bmp) ClickOption(form5.Option2);
  const QString target = files.filePath(QStringLiteral("pics/sun.") + c.extension);
  EXPECT_EQ(form5.Text1->text(), target);

  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  // The streamed prompt is only built when the check fails, that is, when a message exists. So
  // front() is never read from an empty list.
  EXPECT_TRUE(dialogs->messages.empty()) << dialogs->messages.front().prompt;
  EXPECT_TRUE(OnFinishPage());
  const QByteArray written = Contents(target);
  ASSERT_FALSE(written.isEmpty());
  // The reference bytes come from calling the same writer directly on the same preview. The branch
  // order mirrors the page's choice: BMP first, then the image-list method, otherwise the first
  // method with the colour count.
  EXPECT_EQ(written, Written([&](const std::string& path) {
              if (c.bmp) {
                WriteBmp(preview, path);
              } else if (c.imageList) {
                WriteIconImageListMethod(preview, path);
              } else {
                WriteIconFirstMethod(preview, c.colours, path);
              }
            }));
  // Only BMP output starts with "BM", so this also shows the ICO cases did not write a bitmap.
  EXPECT_EQ(written.left(2) == "BM", c.bmp);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SavePageMethodTest,
    ::testing::Values(MethodCase{"Ico256", 32, false, false, 256, "Ico"},
                      MethodCase{"Ico2", 16, false, false, 2, "Ico"},
                      MethodCase{"Ico16", 48, false, false, 16, "Ico"},
                      MethodCase{"TrueColour", 32, false, false, 24, "Ico"},
                      MethodCase{"ImageList", 32, false, true, 16, "Ico"},
                      // BMP output is never reduced, whatever colour count was chosen.
                      MethodCase{"Bmp", 48, true, false, 2, "Bmp"}),
    [](const auto& param) { return std::string(param.param.name); });

// A save that cannot be written says which file and why, moves nothing on and damages nothing.
struct FailureCase {
  const char* name;
  const char* reason;  // in the message
};

class SavePageFailureTest : public SavePageTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// Two sources are listed so that a failed save can be seen to leave the whole queue unchanged.
TEST_P(SavePageFailureTest, SaysWhyAndStaysOnThePage) {
  const std::string name = GetParam().name;
  const QStringList sources = {MakePicture(QStringLiteral("pics/a.gif")),
                               MakePicture(QStringLiteral("pics/b.gif"))};
  Form5& form5 = ToSavePage(sources);
  HandOn();

  QString target;
  const QByteArray kept = "the icon that was there";
  // The empty path is typed rather than browsed. The target stays empty, so the check that the
  // message names the file is skipped for this case.
  if (name == "EmptyPath") {
    form5.Text1->setText(QString());
  } else {
    if (name == "MissingFolder") {
      target = files.filePath(QStringLiteral("nowhere/a.ico"));
    } else if (name == "BmpToMissingFolder") {
      ClickOption(form5.Option2);
      target = files.filePath(QStringLiteral("nowhere/a.bmp"));
    } else if (name == "FolderAsTarget") {
      target = MakeFile(QStringLiteral("a folder.ico/"));
    } else if (name == "ReadOnlyFile") {
      target = files.filePath(QStringLiteral("pics/locked.ico"));
      WriteContents(target, kept);
      // Mode 0444 leaves the file readable by all and writable by none. encodeName turns the path
      // into the local file-system encoding that chmod needs.
      ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    }
    // The scripted dialog hands back the queued path when Browse is clicked. The page's text must
    // then show it exactly.
    dialogs->paths.push_back(target);
    QTest::mouseClick(form5.Command1, Qt::LeftButton);
    ASSERT_EQ(form5.Text1->text(), target);
  }

  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  // Exactly one message: the failure itself. Even the existing read-only file gets no replace
  // question first.
  ASSERT_EQ(dialogs->messages.size(), 1u) << "no question before the failure";
  const auto& message = dialogs->messages.front();
  EXPECT_EQ(message.icon, MessageIcon::Critical);
  if (!target.isEmpty()) {
    EXPECT_TRUE(message.prompt.contains(target)) << message.prompt;
  }
  EXPECT_TRUE(message.prompt.contains(QString::fromUtf8(GetParam().reason))) << message.prompt;
  EXPECT_TRUE(form5.isVisible());
  EXPECT_FALSE(Existing<Form3>()->isVisible());
  EXPECT_FALSE(OnFinishPage());
  EXPECT_EQ(State.SourceFiles, sources) << "the queue waits for a save that worked";
  if (name == "ReadOnlyFile") {
    EXPECT_EQ(Contents(target), kept);
  }
  // pics holds a.gif and b.gif, plus locked.ico in the read-only case. Hidden files are counted
  // too, so any leftover partial or temporary file raises the count.
  EXPECT_EQ(QDir(files.filePath("pics")).entryList(QDir::Files | QDir::Hidden).size(),
            name == "ReadOnlyFile" ? 3 : 2)
      << "nothing half-written is left behind";

  // The user browses elsewhere and saves: now the run moves on.
  const QString good = files.filePath(QStringLiteral("pics/good.ico"));
  // The retry uses Browse again. The message count stays at one because this save succeeds without
  // a question.
  dialogs->paths.push_back(good);
  QTest::mouseClick(form5.Command1, Qt::LeftButton);
  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  EXPECT_EQ(dialogs->messages.size(), 1u);
  EXPECT_FALSE(Contents(good).isEmpty());
  EXPECT_FALSE(form5.isVisible());
  EXPECT_TRUE(Existing<Form3>()->isVisible());
  // After a save that worked, the first source has left the front of the queue and an empty entry
  // follows b.gif.
  EXPECT_EQ(State.SourceFiles, (QStringList{sources[1], QString()}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SavePageFailureTest,
    ::testing::Values(FailureCase{"EmptyPath", "没有给出文件名。"},
                      // The system's reason, ICO and BMP alike, in the window's words.
                      FailureCase{"MissingFolder", "无法写入图标文件（文件或文件夹不存在）。"},
                      FailureCase{"BmpToMissingFolder", "无法写入文件（文件或文件夹不存在）。"},
                      FailureCase{"FolderAsTarget", "无法写入图标文件（这是一个文件夹）。"},
                      FailureCase{"ReadOnlyFile", "无法写入图标文件（没有访问权限）。"}),
    [](const auto& param) { return std::string(param.param.name); });

// Whether Save asks before replacing a file that is there, by how the path came: the
// proposal asks (No keeps the file and the page, Yes replaces it); a path the save dialog
// confirmed (it asks for an overwrite prompt) is not asked again.
class SavePageReplaceTest : public SavePageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SavePageReplaceTest, AsksBeforeReplacingAFileUnlessTheSaveDialogDid) {
  // The first four bytes the written icon must start with, showing that the file's "keep me"
  // content was replaced.
  const QByteArray icon("\0\0\1\0", 4);
  const bool browsed = GetParam();
  const QString source = MakePicture(QStringLiteral("pics/sun.gif"));
  const QString target = files.filePath(QStringLiteral("pics/sun.Ico"));
  WriteContents(target, "keep me");
  Form5& form5 = ToSavePage({source});
  HandOn();
  ASSERT_EQ(form5.Text1->text(), target);
  if (browsed) {
    dialogs->paths.push_back(target);
    QTest::mouseClick(form5.Command1, Qt::LeftButton);
    ASSERT_EQ(dialogs->fileCalls.size(), 1u);
    EXPECT_TRUE(dialogs->fileCalls[0].save);
    EXPECT_TRUE(dialogs->fileCalls[0].request.Flags & FileDialogFlags::kOverwritePrompt);
    EXPECT_EQ(dialogs->fileCalls[0].request.Filter, "ICO Files|**.ico");
  } else {
    // No is queued before the first Save. Yes is queued after it for the second Save below.
    dialogs->answers.push_back(MessageResult::No);
    QTest::mouseClick(form5.Command4, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(dialogs->messages[0].prompt.contains(target));
    EXPECT_EQ(Contents(target), "keep me");
    EXPECT_TRUE(form5.isVisible());
    EXPECT_FALSE(OnFinishPage());
    dialogs->answers.push_back(MessageResult::Yes);
  }
  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  // A browsed path raises no question at all. A proposed one raises the No question and then the
  // Yes question, two in all.
  EXPECT_EQ(dialogs->messages.size(), browsed ? 0u : 2u);
  EXPECT_TRUE(Contents(target).startsWith(icon));
  EXPECT_TRUE(OnFinishPage());
}

INSTANTIATE_TEST_SUITE_P(PathFrom, SavePageReplaceTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Browsed" : "Proposed"; });

TEST_F(SavePageTest, EveryFileOfARunGetsItsOwnPathAndBmpSurvivesBrowsing) {
  const QStringList sources = {MakePicture(QStringLiteral("pics/sun.jpeg")),
                               MakePicture(QStringLiteral("pics/moon.gif")),
                               MakePicture(QStringLiteral("pics/star.bmp"))};
  // The output folder, different from the sources' folder, that every later proposal should
  // follow.
  const QString elsewhere = MakeFile(QStringLiteral("out/"));
  Form5* form5 = &ToSavePage(sources);
  HandOn();
  EXPECT_EQ(form5->Text1->text(), files.filePath(QStringLiteral("pics/sun.Ico")));

  // BMP, then a path from the dialog: the page repaints when the dialog closes, and the BMP
  // choice and the chosen path both stay.
  ClickOption(form5->Option2);
  EXPECT_EQ(form5->Text1->text(), files.filePath(QStringLiteral("pics/sun.Bmp")));
  dialogs->paths.push_back(elsewhere + QStringLiteral("/first.bmp"));
  QTest::mouseClick(form5->Command1, Qt::LeftButton);
  EXPECT_EQ(dialogs->fileCalls.back().request.Filter, "Bmp Files|**.bmp");
  // The repaint and the event pass let the page redraw as it would after a real dialog closes. The
  // BMP choice and the browsed path must survive that redraw.
  form5->repaint();
  QApplication::processEvents();
  EXPECT_TRUE(form5->Option2->isChecked());
  EXPECT_EQ(form5->Text1->text(), elsewhere + QStringLiteral("/first.bmp"));
  QTest::mouseClick(form5->Command4, Qt::LeftButton);
  EXPECT_TRUE(Contents(elsewhere + QStringLiteral("/first.bmp")).startsWith("BM"));

  // The next files: their own names, ICO again, in the folder last used.
  form5 = &NextFromSettings();
  HandOn();
  EXPECT_TRUE(form5->Option1->isChecked());
  EXPECT_EQ(form5->Text1->text(), elsewhere + QStringLiteral("/moon.Ico"));
  // Back and Next for the same file keep what the user chose.
  ClickOption(form5->Option2);
  // Back and then Next for the same file must keep both the BMP option and the .Bmp proposal.
  QTest::mouseClick(form5->Command3, Qt::LeftButton);
  form5 = &NextFromSettings();
  EXPECT_TRUE(form5->Option2->isChecked());
  EXPECT_EQ(form5->Text1->text(), elsewhere + QStringLiteral("/moon.Bmp"));
  // ICO is chosen again before saving, so moon is written as moon.Ico in the folder last used.
  ClickOption(form5->Option1);
  HandOn();
  QTest::mouseClick(form5->Command4, Qt::LeftButton);

  form5 = &NextFromSettings();
  HandOn();
  EXPECT_EQ(form5->Text1->text(), elsewhere + QStringLiteral("/star.Ico"));
  QTest::mouseClick(form5->Command4, Qt::LeftButton);
  EXPECT_TRUE(OnFinishPage());
  EXPECT_TRUE(dialogs->messages.empty());
  // QDir sorts by name by default, giving first.bmp, moon.Ico, star.Ico. No other file, partial or
  // otherwise, may appear in the folder.
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files),
            (QStringList{"first.bmp", "moon.Ico", "star.Ico"}));
}

TEST_F(SavePageTest, ClipboardIconIsProposedInThePicturesFolder) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QGuiApplication::clipboard()->setImage(image);
  Form1& form1 = Start();
  // The clipboard source is read after the click, so Next is enabled only later, hence the wait.
  ClickOption(form1.Option1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.Command4->isEnabled(); }));
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  Form5& form5 = NextFromSettings();
  // A clipboard picture gets the name Clip with the ICO extension, in the pictures folder, since
  // nothing has been saved yet in this run.
  EXPECT_EQ(form5.Text1->text(), picturesFolder + QStringLiteral("/Clip.Ico"));
  HandOn();
  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  EXPECT_TRUE(OnFinishPage());
  EXPECT_FALSE(Contents(picturesFolder + QStringLiteral("/Clip.Ico")).isEmpty());
}
