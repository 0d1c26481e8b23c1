/*
 * Registers a factory with each page's program-wide reference, and shows the about box through
 * Use, which makes it once and afterwards brings the existing one forward.
 */
#include "pages/windows.h"

#include "app/step.h"
#include "pages/Form1.h"
#include "pages/Form3.h"
#include "pages/Form5.h"
#include "pages/Form7.h"
#include "pages/MskColor.h"
#include "pages/Wait.h"
#include "pages/frmAbout.h"

namespace {

template <class T>
void Register() {
  BuildandEnd::Window(T::kName).SetFactory([] { return new T; });
}

}  // namespace

void RegisterPages() {
  Register<Form1>();
  Register<Form3>();
  Register<Form5>();
  Register<Form7>();
  Register<MskColor>();
  Register<Wait>();
  Register<frmAbout>();
}

void ShowAbout() {
  Step([] {
    auto& about = Use<frmAbout>();
    about.show();
    about.raise();
    about.activateWindow();
  });
}
