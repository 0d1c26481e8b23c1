#pragma once

#include <QWidget>

#include "app/BuildandEnd.h"
#include "pages/controls.h"

// The about box: one at a time, beside the pages, closed by its close box or Escape.
class frmAbout : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::frmAbout;
  // Written without a scheme, so the label wraps before the address rather than inside it.
  static constexpr auto kAddress = "www.brennixico.example.com";

  frmAbout();

  QLabel* Label1;
  LineControl* Line1_1;  // grey, 1 pixel
  LineControl* Line1_0;  // white, 2 pixels

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
