#pragma once

#include <QTimer>

#include "app/BuildandEnd.h"
#include "pages/controls.h"

// The finish page: "全部成功转换！" blinking black and red when every file of the run was written,
// else how many were and which were skipped; every way out ends the program.
class Form7 : public PageWindow {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Form7;

  Form7();

  QTimer* Timer1;
  QLabel* Label1;
  QLabel* Label2;  // the files skipped, when any were
  QLabel* Image1;
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command4;  // 完成(&F)

  Colour LabelColour() const { return labelColour_; }
  void Timer1_Timer();

 protected:
  void Load() override;
  void showEvent(QShowEvent* event) override;
  void Unload() override;

 private:
  void SetLabelColour(Colour colour);
  Colour labelColour_ = RGB(0, 0, 0);
};
