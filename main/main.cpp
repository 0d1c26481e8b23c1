// brennixico: the wizard that turns pictures into icon files.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/BuildandEnd.h"
#include "pages/Form1.h"
#include "pages/controls.h"
#include "pages/windows.h"

namespace {

constexpr const char* kUsage =
    "usage: brennixico [FILE...]\n"
    "       brennixico --help | --version\n"
    "\n"
    "Starts the BrennixICO wizard, which turns pictures (BMP/DIB, JPEG, GIF, PNG, WMF, EMF, or the\n"
    "clipboard) into icon files of 16, 32 or 48 pixels step by step.\n"
    "\n"
    "Pictures named on the command line are already in the first page's list, with the file\n"
    "option chosen; one that cannot be read is left out with a message, the rest stay. A file\n"
    "manager's \"Open with\" starts the wizard this way.\n"
    "\n"
    "The wizard needs a graphical display; without one, run it under a virtual display, e.g.\n"
    "  xvfb-run -a brennixico\n"
    "For scripts and terminals, brennixico-cli does the same conversions without windows\n"
    "(brennixico-cli --help).\n";

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The pictures named on the command line, as full paths (the list holds full paths, as the open
// dialog gives them); file: URLs are taken as the local files they name. Nothing when an unknown
// option stands among them: then the usage has been printed.
std::optional<QStringList> PicturesFromArguments(const QStringList& arguments) {
  QStringList pictures;
  bool optionsEnd = false;
  for (const QString& argument : arguments.mid(1)) {
    if (!optionsEnd && argument == QLatin1String("--")) {
      optionsEnd = true;
    } else if (!optionsEnd && argument == QLatin1String("--smoke-test")) {
      continue;
    } else if (!optionsEnd && argument.startsWith('-') && argument.size() > 1) {
      std::fprintf(stderr, "brennixico: unknown option %s\n\n%s", qPrintable(argument), kUsage);
      return std::nullopt;
    } else {
      const QString local = argument.startsWith(QLatin1String("file:"))
                                ? QUrl(argument).toLocalFile()
                                : argument;
      pictures << QDir::cleanPath(QFileInfo(local).absoluteFilePath());
    }
  }
  return pictures;
}

// The build's own check that the program starts: once the first page is on screen, say so, name
// what its list holds, and press its Cancel, which ends the program the way a user would.
void ScheduleSmokeTest() {
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, tries = 0]() mutable {
    auto* first =
        qobject_cast<Form1*>(BuildandEnd::Window(BuildandEnd::WindowName::Form1).Existing());
    // The files named on the command line are listed once the page is on the screen.
    if (first && first->FilesPending() && ++tries < 500) return;
    poll->stop();
    auto* cancel = first ? first->findChild<QPushButton*>(QStringLiteral("Command5")) : nullptr;
    if (!first || !first->isVisible() || !cancel) {
      std::fputs("brennixico: the first page did not show\n", stderr);
      std::fflush(nullptr);
      std::_Exit(1);
    }
    std::printf("brennixico: first page shown: %s\n", first->windowTitle().toUtf8().constData());
    if (auto* list = first->findChild<QListWidget*>(QStringLiteral("List1"))) {
      for (int i = 0; i < list->count(); ++i)
        std::printf("brennixico: listed: %s\n", list->item(i)->text().toUtf8().constData());
    }
    std::fflush(stdout);
    cancel->click();
  });
  poll->start();
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
      std::printf("brennixico %s\n", BRX_VERSION);
      return 0;
    }
    if (!std::strcmp(argv[i], "--smoke-test")) smoke = true;
  }
  if (!HasDisplay()) {
    std::fputs(
        "brennixico needs a graphical display; without one, run it under a virtual display, "
        "e.g. xvfb-run -a ./run.sh\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  // Qt has taken its own options (-platform, -style...) out of the arguments by now.
  const std::optional<QStringList> pictures = PicturesFromArguments(QApplication::arguments());
  if (!pictures) return 2;
  QGuiApplication::setDesktopFileName(QStringLiteral(BRX_APP_ID));
  // The program ends only through EndProgram, never because a window went away.
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyLook(application, SystemUiLanguage());
  RegisterPages();
  BuildandEnd::Main();
  if (!pictures->isEmpty()) {
    if (auto* first = qobject_cast<Form1*>(
            BuildandEnd::Window(BuildandEnd::WindowName::Form1).Existing()))
      first->OpenFilesWhenShown(*pictures);
  }
  if (smoke) ScheduleSmokeTest();
  return QApplication::exec();
}
