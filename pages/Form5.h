#pragma once

#include "app/BuildandEnd.h"
#include "pages/controls.h"

// The save page. For now the page frame: Save moves the queue on to the next file or to the
// finish page; writing the file comes later.
class Form5 : public PageWindow {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Form5;

  Form5();

  QLabel* Image1;
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command3;  // 后退(&B)
  QPushButton* Command4;  // 保存(&S)
  QPushButton* Command5;  // 放弃(&C)

  void Command3_Click();
  void Command4_Click();

 protected:
  void Load() override;
  void Unload() override;
};
