// The entry of the loadable module brx_picture_qt.
#include "picture/qt_module.h"
#include "picture/qt_module_impl.h"

extern "C" __attribute__((visibility("default"))) const QtPictureModule* brx_qt_picture_module() {
  return &TheQtPictureModule();
}
