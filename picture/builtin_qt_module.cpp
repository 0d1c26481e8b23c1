// Programs that link the Qt picture code in (the wizard, the thumbnailer, the tests) hand it
// over before main, so nothing is loaded from outside. Linked in through the symbol below.
#include "picture/qt_module.h"
#include "picture/qt_module_impl.h"

extern "C" const bool brx_builtin_qt_picture_module = [] {
  ProvideQtPictureModule(&TheQtPictureModule());
  return true;
}();
