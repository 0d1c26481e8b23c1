#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <ostream>

#include "app/BuildandEnd.h"
#include "pages/Form1.h"
#include "pages/Form3.h"
#include "pages/Form5.h"
#include "pages/Form7.h"
#include "pages/MskColor.h"
#include "pages/controls.h"
#include "pages/language.h"
#include "pages/windows.h"
#include "tests/support/scripted_dialogs.h"

// Lets test messages show texts and paths.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
  return out << text.toStdString();
}

// One application for the whole test program, made on first use.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "pages_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ApplyLook(*made, UiLanguage::Chinese);
    return made;
  }();
  return *application;
}

// Runs deletions that windows scheduled for when control is back in the event loop.
inline void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Counts the times each kind of window is shown.
class ShowCounter : public QObject {
 public:
  std::map<QString, int> shows;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow()) {
      ++shows[QString::fromLatin1(object->metaObject()->className())];
    }
    return false;
  }
};

// A fresh wizard for every test: empty state, scripted dialogs, and an end hook that counts.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    BuildandEnd::State = BuildandEnd::WizardState{};
    RegisterPages();
    ends = 0;
    BuildandEnd::SetEndHook([this] { ++ends; });
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    SetDialogs(std::move(scripted));
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(files.isValid());
    // The user's pictures folder, where a clipboard picture's icon is proposed, is the test's own.
    picturesFolder = MakeFile(QStringLiteral("home/Pictures/"));
    const QString config = MakeFile(QStringLiteral("home/.config/"));
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(picturesFolder) + "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  }

  void TearDown() override {
    BuildandEnd::EndProgram();
    Flush();
    SetDialogs(nullptr);
    QGuiApplication::clipboard()->clear();
  }

  // Starts the wizard and waits until the source page is on the screen and painted.
  Form1& Start() {
    BuildandEnd::Main();
    Form1* form1 = Existing<Form1>();
    EXPECT_NE(form1, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form1));
    form1->repaint();
    return *form1;
  }

  // Makes an empty file (or, with a trailing "/", a folder) under the test's own folder.
  QString MakeFile(const QString& relative) {
    const QString path = files.filePath(relative);
    if (relative.endsWith('/')) {
      QDir().mkpath(path);
      return path.chopped(1);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  // Makes a small real picture under the test's own folder, of the kind its extension names:
  // bitmaps are written by Qt, GIF and metafiles copied from the shared fixtures.
  QString MakePicture(const QString& relative, QRgb colour = qRgb(40, 120, 200)) {
    const QString path = MakeFile(relative);
    const QString suffix = QFileInfo(relative).suffix().toLower();
    const QString fixtures = QStringLiteral(BRX_FIXTURES);
    const QString copied = suffix == "gif"   ? fixtures + "/pictures/circle_transparent.gif"
                           : suffix == "emf" ? fixtures + "/metafiles/shapes.emf"
                           : suffix == "wmf" ? fixtures + "/metafiles/shapes.wmf"
                                             : QString();
    if (!copied.isEmpty()) {
      QFile::remove(path);
      EXPECT_TRUE(QFile::copy(copied, path)) << copied;
      return path;
    }
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, suffix == "dib" ? "BMP" : nullptr)) << path;
    return path;
  }

  // Delivers a drop of `data` onto the list, as a file manager does.
  static void Drop(FileDropList& list, const QMimeData& data,
                   Qt::MouseButtons buttons = Qt::NoButton) {
    QWidget* target = list.viewport();
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
  }

  static void DropFiles(FileDropList& list, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    Drop(list, data);
  }

  static QStringList Entries(const Form1& form) {
    QStringList entries;
    for (int i = 0; i < form.List1->count(); ++i) entries << form.List1->item(i)->text();
    return entries;
  }

  // Clicks an option button on its indicator, where a click always takes.
  static void ClickOption(QRadioButton* option) {
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(6, option->height() / 2));
  }

  // Chooses the file list, drops `paths` and waits for the timer to enable Next.
  void ListFiles(Form1& form, const QStringList& paths) {
    ClickOption(form.Option2);
    DropFiles(*form.List1, paths);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Command4->isEnabled(); }));
  }

  // Replaces what the settings page's Next handed on with a picture and choices of the test's
  // own: the preview drawn into its Picture1, where the mask editor reads it, and the state.
  static void HandOn(const Surface& preview, int colours = 256, bool imageList = false) {
    auto& form3 = Use<Form3>();
    form3.Picture1->SetSize(preview.Width(), preview.Height());
    form3.Picture1->SetPicture(Picture::FromBitmap(preview));
    BuildandEnd::State.IconSize = static_cast<std::int16_t>(preview.Width());
    if (!imageList) BuildandEnd::State.ColourCount = static_cast<std::int16_t>(colours);
    BuildandEnd::State.UseImageListMethod = imageList ? 1 : 0;
    BuildandEnd::State.OutputPicture = form3.Picture1->Image();
  }
  static void HandOn() { HandOn(Surface(32, 32, RGB(0, 0, 0))); }

  static QByteArray Contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  // What `write` puts into a file of its own in the test's folder.
  QByteArray Written(const std::function<void(const std::string&)>& write) {
    const QString path = files.filePath(QStringLiteral("expected.out"));
    write(QFile::encodeName(path).toStdString());
    return Contents(path);
  }

  int ends = 0;
  ScriptedDialogs* dialogs = nullptr;
  QTemporaryDir files;
  QString picturesFolder;
};

// Whether `text` holds a Chinese character.
inline bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x2E80) return true;
  }
  return false;
}

// A wizard test that may choose the windows' language; the next test finds Chinese again.
class AnyLanguageTest : public WizardTest {
 protected:
  void TearDown() override {
    WizardTest::TearDown();
    SetUiLanguage(UiLanguage::Chinese);
  }
};
