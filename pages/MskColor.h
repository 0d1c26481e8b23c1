#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <cstdint>

#include "app/BuildandEnd.h"
#include "pages/MskColorGrid.h"
#include "pages/controls.h"
#include "ui/picturebox.h"

// The mask editor over the save page: the picture enlarged on a grid, where pixels are marked
// transparent one by one, by colour, or from the top-left pixel's colour. It has no cancel: OK,
// or the window being closed anyway, hands the marked picture back and frees the save page.
class MskColor : public QDialog {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::MskColor;
  static constexpr int kClientWidth = 515;
  static constexpr int kClientHeight = 350;

  enum Mode : std::uint8_t { kPixelMode = 0, kColourMode = 1 };

  MskColor();

  PictureBox* Picture3;  // the view: the picture enlarged, with its grid
  PictureBox* myoP;      // the picture at actual size; what OK hands back
  QGroupBox* Frame1;
  QPushButton* Option1_0;  // 像素方式
  QPushButton* Option1_1;  // 颜色方式
  QPushButton* Option1_2;  // 自动遮罩
  QButtonGroup* Option1;
  QPushButton* Command2;  // 刷新(&R)
  QPushButton* Command1;  // 确定(&OK)

  std::uint8_t MaskMode = kPixelMode;
  Colour MaskColour = kMaskColour;
  std::int32_t CornerColour = 0;
  std::int32_t CellSize = 0;

  // Reloads the picture from the settings page's preview; every mark is lost.
  void Command2_Click();
  // OK: hides the editor, frees the save page and hands the marked picture back.
  void Command1_Click();
  void Option1_Click(int index);
  void Picture3_MouseDown(Qt::MouseButton button, float x, float y);

  const MaskGrid::Geometry& Geometry() const { return geometry_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Load();
  void AutomaticMask();
  // The view and the small picture changed behind their boxes' backs.
  void Redrawn();

  MaskGrid::Geometry geometry_;
  bool loaded_ = false;
  bool handedBack_ = false;
};
