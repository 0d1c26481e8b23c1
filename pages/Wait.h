#pragma once

#include <QFrame>

#include "app/BuildandEnd.h"
#include "pages/controls.h"

// The wait box: no title bar, a dialog border, centred on the screen when it first appears.
class Wait : public QFrame {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Wait;
  static constexpr int kBorder = 3;

  Wait();

  QWidget* Client;  // the 312 x 35 client area inside the border
  QLabel* Label1;

  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Load();
  bool loaded_ = false;
};
