// brennixico: the wizard that turns pictures into icon files.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/BuildandEnd.h"
#include "pages/controls.h"
#include "pages/windows.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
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
  return QApplication::exec();
}
