// brennixico: the wizard that turns pictures into icon files.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/BuildandEnd.h"
#include "pages/controls.h"
#include "pages/windows.h"

namespace {

constexpr const char* kUsage =
    "usage: brennixico [--help | --version]\n"
    "\n"
    "Starts the BrennixICO wizard, which turns pictures (BMP/DIB, JPEG, GIF, PNG, WMF, EMF, or the\n"
    "clipboard) into icon files of 16, 32 or 48 pixels step by step.\n"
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

// The build's own check that the program starts: once the first page is on screen, say so and
// press its Cancel, which ends the program the way a user would.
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
    std::fflush(stdout);
    cancel->click();
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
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
  // The program ends only through EndProgram, never because a window went away.
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyLook(application);
  RegisterPages();
  BuildandEnd::Main();
  if (smoke) ScheduleSmokeTest();
  return QApplication::exec();
}
