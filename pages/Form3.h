#pragma once

#include <QGroupBox>
#include <QRadioButton>

#include "app/BuildandEnd.h"
#include "pages/controls.h"
#include "platform/qt/picturebox.h"

// The settings page. For now the page frame with its navigation and the size options that the
// source page selects; the preview and the other choices come later.
class Form3 : public PageWindow {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Form3;

  Form3();

  QLabel* Image1;
  QLabel* Label1;
  QGroupBox* Frame1;
  QWidget* Picture4;
  // The size options react to being selected, by a click or by code (the source page's Next).
  QRadioButton* Option1;  // 16 X 16
  QRadioButton* Option2;  // 32 X 32
  QRadioButton* Option3;  // 48 X 48
  // The preview: the picture as it will be saved, drawn at the icon size. The mask editor reads it.
  PictureBox* Picture1;
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command3;  // 后退(&B)
  QPushButton* Command4;  // 下一步(&N)
  QPushButton* Command5;  // 放弃(&C)

  void Command3_Click();
  void Command4_Click();

 protected:
  void Load() override;
  void Unload() override;

 private:
  void SizeOption_Click(int size);
};
