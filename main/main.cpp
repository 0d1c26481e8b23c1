// brennixico: the wizard that turns pictures into icon files.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildandEnd.h"
#include "pages/Form1.h"
#include "pages/controls.h"
#include "pages/windows.h"
#include "platform/options.h"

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

constexpr KnownOption kOptions[] = {
    {"help", 'h', false},
    {"version", 'V', false},
    {"smoke-test", 0, false},  // the build's own check that the program starts
    // The toolkit's own options, which the application takes for itself as it starts
    // (a session manager restarts a program with -session, say).
    {"platform", 0, true, {}, true},
    {"platformpluginpath", 0, true, {}, true},
    {"platformtheme", 0, true, {}, true},
    {"plugin", 0, true, {}, true},
    {"qwindowgeometry", 0, true, {}, true},
    {"qwindowicon", 0, true, {}, true},
    {"qwindowtitle", 0, true, {}, true},
    {"session", 0, true, {}, true},
    {"display", 0, true, {}, true},
    {"geometry", 0, true, {}, true},
    {"style", 0, true, {}, true},
    {"stylesheet", 0, true, {}, true},
    {"reverse", 0, false, {}, true},
    {"widgetcount", 0, false, {}, true},
};

struct Arguments {
  bool help = false;
  bool version = false;
  bool smoke = false;
  bool platform = false;  // -platform chooses the display itself (offscreen, say)
  // As full paths (the list holds full paths, as the open dialog gives them); file: URLs are
  // taken as the local files they name.
  QStringList pictures;
};

// What the command line asks; nothing when it is wrong, and then the usage has been printed.
std::optional<Arguments> ReadArguments(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  try {
    parsed = ParseArgs(args, kOptions);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "brennixico: %s\n\n%s", e.what(), kUsage);
    return std::nullopt;
  }
  Arguments arguments{parsed.Has("help"), parsed.Has("version"), parsed.Has("smoke-test"),
                      parsed.Has("platform"), {}};
  for (const std::string& operand : parsed.operands) {
    const QString argument = QString::fromStdString(operand);
    const QString local = argument.startsWith(QLatin1String("file:"))
                              ? QUrl(argument).toLocalFile()
                              : argument;
    arguments.pictures << QDir::cleanPath(QFileInfo(local).absoluteFilePath());
  }
  return arguments;
}

// The build's own check that the program starts: once the first page is on screen, say so, name
// what its list holds, and press its Cancel, which ends the program the way a user would.
void ScheduleSmokeTest() {
  QTimer::singleShot(0, [] {
    QWidget* first = BuildandEnd::Window(BuildandEnd::WindowName::Form1).Existing();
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
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = ReadArguments({argv + 1, argv + argc});
  if (!arguments) return 2;
  if (arguments->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments->version) {
    std::printf("brennixico %s\n", BRX_VERSION);
    return 0;
  }
  if (!HasDisplay() && !arguments->platform) {
    std::fputs(
        "brennixico needs a graphical display; without one, run it under a virtual display, "
        "e.g. xvfb-run -a ./run.sh\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(BRX_APP_ID));
  // The program ends only through EndProgram, never because a window went away.
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyLook(application);
  RegisterPages();
  BuildandEnd::Main();
  if (!arguments->pictures.isEmpty()) {
    // From the event loop, so that a message about a refused file stands over the page.
    QTimer::singleShot(0, [files = arguments->pictures] {
      if (auto* first = qobject_cast<Form1*>(
              BuildandEnd::Window(BuildandEnd::WindowName::Form1).Existing()))
        first->OpenFiles(files);
    });
  }
  if (arguments->smoke) ScheduleSmokeTest();
  return QApplication::exec();
}
