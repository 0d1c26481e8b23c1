// The source page: the clipboard option, the file list with Add, Remove and drops, and Next.
#include <QBuffer>
#include <QImage>

#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

// Clipboard contents that offer a PNG picture and count every time its bytes are fetched.
class CountingPictureOffer : public QMimeData {
 public:
  explicit CountingPictureOffer(QByteArray png, int* fetches)
      : png_(std::move(png)), fetches_(fetches) {}
  QStringList formats() const override { return {QStringLiteral("image/png")}; }
  bool hasFormat(const QString& format) const override { return formats().contains(format); }

 protected:
  QVariant retrieveData(const QString& format, QMetaType) const override {
    ++*fetches_;
    return format == QLatin1String("image/png") ? QVariant(png_) : QVariant();
  }

 private:
  QByteArray png_;
  int* fetches_;
};

QImage Checkers() {
  QImage image(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      image.setPixel(x, y, (x + y) % 2 ? qRgb(250, 20, 30) : qRgb(10, 90, 240));
    }
  }
  return image;
}

void ExpectSamePixels(const QImage& actual, const QImage& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      EXPECT_EQ(actual.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
}

}  // namespace

TEST_F(WizardTest, AddAsksForOnePictureAndRefusesAPathAlreadyListed) {
  Form1& form = Start();
  ClickOption(form.Option2);
  const QString a = files.filePath("a.bmp");
  dialogs->paths = {a, a, files.filePath("A.bmp"), QString()};
  for (int i = 0; i < 4; ++i) QTest::mouseClick(form.Command1, Qt::LeftButton);

  // The same path is refused; another case of letters is another path; cancelling adds nothing.
  EXPECT_EQ(Entries(form), (QStringList{a, files.filePath("A.bmp")}));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].prompt, "There is other picture with this name");
  EXPECT_EQ(dialogs->messages[0].title, "Error");
  EXPECT_EQ(dialogs->messages[0].icon, MessageIcon::Critical);
  EXPECT_EQ(dialogs->messages[0].buttons, MessageButtons::Ok);

  ASSERT_EQ(dialogs->fileCalls.size(), 4u);
  const FileDialogRequest& request = dialogs->fileCalls[0].request;
  EXPECT_FALSE(dialogs->fileCalls[0].save);
  EXPECT_EQ(request.Flags, 5);
  EXPECT_EQ(request.DialogTitle, "Get Pictures");
  EXPECT_EQ(request.FilterIndex, 5);
  const QStringList filters = QtNameFilters(request.Filter);
  ASSERT_EQ(filters.size(), 5);
  const QStringList names = {"Bitmap Files", "JPEG Files", "Gif Files", "Others",
                             "All Picture Files"};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(filters[i].startsWith(names[i] + " (")) << filters[i];
  EXPECT_TRUE(filters[1].contains("*.jpeg"));
  for (const char* pattern :
       {"*.jpg", "*.jpeg", "*.gif", "*.emf", "*.wmf", "*.png", "*bmp", "*.dib"}) {
    EXPECT_TRUE(filters[4].contains(pattern)) << pattern;
  }
}

TEST_F(WizardTest, DropAddsOnlyPictureFilesInTheOrderDelivered) {
  Form1& form = Start();
  ClickOption(form.Option2);
  struct Dropped {
    QString relative;
    bool added;
  };
  const std::vector<Dropped> table = {
      {"a.bmp", true},           {"notes.txt", false}, {"b.JPG", true},
      {"photo.jpeg", true},       // the loader reads it, so it is a picture
      {"pictures/", false},       // a folder
      {"album.bmp/", false},      // a folder, whatever its name
      {"my.pics/readme", false},  // the "." belongs to the folder
      {"noextension", false},    {"c.png", true},      {"d.Wmf", true},
      {"e.DIB", true},           {"f.emf", true},      {"g.gif", true},
      {"h.bmp.txt", false},
  };
  QStringList dropped, expected;
  for (const auto& entry : table) {
    const QString path = MakeFile(entry.relative);
    dropped << path;
    if (entry.added) expected << path;
  }
  DropFiles(*form.List1, dropped);
  EXPECT_EQ(Entries(form), expected);
  EXPECT_TRUE(dialogs->messages.empty());

  // A drop made while a mouse button is held, and drops that carry no files, add nothing.
  const QString more = MakeFile("more.bmp");
  QMimeData held;
  held.setUrls({QUrl::fromLocalFile(more)});
  Drop(*form.List1, held, Qt::LeftButton);
  QMimeData text;
  text.setText(more);
  Drop(*form.List1, text);
  QMimeData remote;
  remote.setUrls({QUrl("https://example.com/pictures/x.bmp")});
  Drop(*form.List1, remote);
  EXPECT_EQ(Entries(form), expected);
}

// The answer a drop gets tells the source what to do with its files: a move would let a file
// manager delete the user's originals, so the list answers with a copy, or a link when no copy
// is offered, whatever the source proposes.
TEST_F(WizardTest, DropIsAnsweredAsACopyNeverAsAMove) {
  Form1& form = Start();
  ClickOption(form.Option2);
  struct Offer {
    const char* name;
    Qt::DropActions offered;
    Qt::KeyboardModifiers keys;  // Shift makes the source propose a move
    Qt::DropAction proposed;
    Qt::DropAction answer;  // IgnoreAction: the drop is refused
  };
  const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  const std::vector<Offer> table = {
      {"copy, move or link; copy proposed", all, Qt::NoModifier, Qt::CopyAction, Qt::CopyAction},
      {"copy, move or link; move proposed", all, Qt::ShiftModifier, Qt::MoveAction, Qt::CopyAction},
      {"move or link; move proposed", Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier,
       Qt::MoveAction, Qt::LinkAction},
      {"move only", Qt::MoveAction, Qt::ShiftModifier, Qt::MoveAction, Qt::IgnoreAction},
  };
  QStringList expected;
  int n = 0;
  for (const Offer& offer : table) {
    SCOPED_TRACE(offer.name);
    const QString path = MakeFile(QStringLiteral("offer%1.bmp").arg(++n));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget* target = form.List1->viewport();
    const QPoint at = target->rect().center();
    const bool accepted = offer.answer != Qt::IgnoreAction;

    QDragEnterEvent enter(at, offer.offered, &data, Qt::NoButton, offer.keys);
    ASSERT_EQ(enter.proposedAction(), offer.proposed);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_EQ(enter.isAccepted(), accepted);
    if (accepted) {
      EXPECT_EQ(enter.dropAction(), offer.answer);
    }

    QDragMoveEvent move(at, offer.offered, &data, Qt::NoButton, offer.keys);
    QCoreApplication::sendEvent(target, &move);
    EXPECT_EQ(move.isAccepted(), accepted);
    if (accepted) {
      EXPECT_EQ(move.dropAction(), offer.answer);
    }

    QDropEvent drop(QPointF(at), offer.offered, &data, Qt::NoButton, offer.keys);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_EQ(drop.isAccepted(), accepted);
    if (accepted) {
      EXPECT_EQ(drop.dropAction(), offer.answer);
      expected << path;
    }
    EXPECT_EQ(Entries(form), expected);
  }
}

TEST_F(WizardTest, DropShowsTheDuplicateMessageForEachPathAlreadyListed) {
  Form1& form = Start();
  ClickOption(form.Option2);
  const QString a = MakeFile("a.bmp"), b = MakeFile("b.gif"), c = MakeFile("c.jpg");
  DropFiles(*form.List1, {a});
  // One listed before, one repeated within the same drop.
  DropFiles(*form.List1, {a, b, c, b});
  EXPECT_EQ(Entries(form), (QStringList{a, b, c}));
  ASSERT_EQ(dialogs->messages.size(), 2u);
  for (const auto& message : dialogs->messages) {
    EXPECT_EQ(message.prompt, "There is other picture with this name");
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.icon, MessageIcon::Critical);
  }
}

TEST_F(WizardTest, RemoveTakesTheSelectionOrElseTheFirstAndTheTimerFollows) {
  QGuiApplication::clipboard()->setImage(Checkers());
  Form1& form = Start();
  // Neither option chosen: the frame is hidden and Next stays disabled.
  EXPECT_FALSE(form.Frame1->isVisible());
  EXPECT_FALSE(form.Command4->isEnabled());
  EXPECT_FALSE(form.Command3->isEnabled());
  QTest::qWait(250);
  EXPECT_FALSE(form.Command4->isEnabled());

  ClickOption(form.Option2);
  EXPECT_TRUE(form.Frame1->isVisible());
  const QStringList paths = {MakeFile("1.bmp"), MakeFile("2.bmp"), MakeFile("3.bmp"),
                             MakeFile("4.bmp")};
  DropFiles(*form.List1, paths);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return form.Command2->isEnabled() && form.Command4->isEnabled(); }));

  form.List1->setCurrentRow(2);  // a selection
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(Entries(form), (QStringList{paths[0], paths[1], paths[3]}));
  QTest::mouseClick(form.Command2, Qt::LeftButton);  // nothing selected now: the first goes
  EXPECT_EQ(Entries(form), (QStringList{paths[1], paths[3]}));

  // The clipboard option hides the list with its contents; the file option shows it unchanged.
  ClickOption(form.Option1);
  EXPECT_FALSE(form.Frame1->isVisible());
  ClickOption(form.Option2);
  EXPECT_TRUE(form.Frame1->isVisible());
  EXPECT_EQ(Entries(form), (QStringList{paths[1], paths[3]}));

  QTest::mouseClick(form.Command2, Qt::LeftButton);
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(form.List1->count(), 0);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !form.Command2->isEnabled() && !form.Command4->isEnabled(); }));
  QTest::mouseClick(form.Command2, Qt::LeftButton);  // on an empty list: nothing happens
  EXPECT_EQ(form.List1->count(), 0);

  // The clipboard option enables Next whatever the list holds.
  ClickOption(form.Option1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Command4->isEnabled(); }));
  EXPECT_FALSE(form.Command2->isEnabled());
}

TEST_F(WizardTest, ClipboardOptionIsDisabledForGoodWhenTheFirstPaintFindsNoPicture) {
  Form1& form = Start();  // the clipboard is empty
  EXPECT_FALSE(form.Option1->isEnabled());
  QGuiApplication::clipboard()->setImage(Checkers());
  form.repaint();
  QTest::qWait(150);
  EXPECT_FALSE(form.Option1->isEnabled());
}

TEST_F(WizardTest, PaintAsksOnlyForTheFormatsAndNextFetchesThePicture) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(Checkers().save(&buffer, "PNG"));
  int fetches = 0;
  QGuiApplication::clipboard()->setMimeData(new CountingPictureOffer(png, &fetches));

  Form1& form = Start();
  form.repaint();
  form.repaint();
  EXPECT_TRUE(form.Option1->isEnabled());
  EXPECT_EQ(fetches, 0) << "a paint must not fetch the picture";

  ClickOption(form.Option1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Command4->isEnabled(); }));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_GT(fetches, 0);
  const QString clip = ClipboardFilePath();
  EXPECT_EQ(QFileInfo(clip).fileName(), "Clip.bmp");
  EXPECT_EQ(State.SourceFiles, QStringList{clip});
  EXPECT_EQ(State.MoreFiles, kFalse);
  ExpectSamePixels(QImage(clip, "BMP"), Checkers());
  ASSERT_NE(Existing<Form3>(), nullptr);
  EXPECT_TRUE(Existing<Form3>()->isVisible());
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WizardTest, ClipboardWithoutPictureAtNextSaysSoAndStays) {
  QGuiApplication::clipboard()->setImage(Checkers());
  Form1& form = Start();
  ClickOption(form.Option1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Command4->isEnabled(); }));
  // An earlier run's file must not be taken for this one.
  State.SourceFiles = {QStringLiteral("earlier")};
  QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
  QTest::mouseClick(form.Command4, Qt::LeftButton);

  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_TRUE(dialogs->messages[0].prompt.contains(QStringLiteral("剪贴板上没有图片")));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Existing<Form3>(), nullptr);
  EXPECT_EQ(State.SourceFiles, QStringList{"earlier"});

  // A picture that cannot be written (a folder stands in the file's way) stops here as well.
  QGuiApplication::clipboard()->setImage(Checkers());
  const QString clip = ClipboardFilePath();
  ASSERT_TRUE(QDir().mkdir(clip));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_TRUE(dialogs->messages[1].prompt.contains(QStringLiteral("无法保存剪贴板上的图片")));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Existing<Form3>(), nullptr);
  EXPECT_EQ(State.SourceFiles, QStringList{"earlier"});

  ASSERT_TRUE(QDir().rmdir(clip));
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(State.SourceFiles, QStringList{clip});
  ASSERT_NE(Existing<Form3>(), nullptr);
  EXPECT_TRUE(Existing<Form3>()->isVisible());
}

// Files named on the command line are listed by their names, as Add and a drop list them; whether
// they can be loaded is the settings page's to find out.
TEST_F(WizardTest, OpenFilesListsPictureNamesAndRefusesTheRestWithAReason) {
  Form1& form = Start();
  const QString a = MakePicture("a.jpg"), b = MakePicture("b.png"), c = MakePicture("c.wmf");
  const QString broken = MakeFile("broken.png");  // empty: no picture in it
  const QString text = MakeFile("notes.txt");
  const QString folder = MakeFile("album.bmp/");
  const QString missing = files.filePath("missing.gif");
  form.OpenFiles({a, broken, b, a, missing, text, folder, c});

  EXPECT_TRUE(form.Option2->isChecked());
  EXPECT_TRUE(form.Frame1->isVisible());
  EXPECT_EQ(Entries(form), (QStringList{a, broken, b, missing, c}));
  // One message per refused path, in order, each naming the file; the repeat gets Add's.
  const QStringList refused = {a, text, folder};
  ASSERT_EQ(dialogs->messages.size(), static_cast<std::size_t>(refused.size()));
  for (std::size_t i = 0; i < dialogs->messages.size(); ++i) {
    const auto& message = dialogs->messages[i];
    const QString& path = refused[static_cast<qsizetype>(i)];
    if (path == a) {
      EXPECT_EQ(message.prompt, "There is other picture with this name");
      EXPECT_EQ(message.title, "Error");
    } else {
      EXPECT_TRUE(message.prompt.contains(QStringLiteral("“%1”").arg(path))) << message.prompt;
      EXPECT_EQ(message.title, QStringLiteral("错误"));
    }
    EXPECT_EQ(message.icon, MessageIcon::Critical);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Command4->isEnabled(); }));

  // Next goes on with exactly those pictures, in order.
  QTest::mouseClick(form.Command4, Qt::LeftButton);
  EXPECT_EQ(State.SourceFiles, (QStringList{a, broken, b, missing, c}));
  EXPECT_EQ(State.MoreFiles, kTrue);
}

// The list shows the entry just added, however many it holds, by every way in.
TEST_F(WizardTest, TheListScrollsToTheEntryJustAdded) {
  Form1& form = Start();
  ClickOption(form.Option2);
  QStringList paths;
  for (int i = 0; i < 9; ++i) paths << MakePicture(QStringLiteral("p%1.bmp").arg(i));
  const auto lastShown = [&] {
    QListWidgetItem* last = form.List1->item(form.List1->count() - 1);
    return form.List1->viewport()->rect().contains(form.List1->visualItemRect(last));
  };
  DropFiles(*form.List1, paths.mid(0, 7));
  ASSERT_EQ(form.List1->count(), 7);
  EXPECT_TRUE(lastShown());
  EXPECT_FALSE(form.List1->viewport()->rect().contains(
      form.List1->visualItemRect(form.List1->item(0))))
      << "seven entries do not all fit: the list really scrolled";
  form.List1->scrollToTop();
  dialogs->paths.push_back(paths[7]);
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  EXPECT_TRUE(lastShown());
  form.List1->scrollToTop();
  form.OpenFiles({paths[8]});
  EXPECT_EQ(form.List1->count(), 9);
  EXPECT_TRUE(lastShown());
}
