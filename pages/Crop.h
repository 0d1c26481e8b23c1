#pragma once

#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "app/BuildandEnd.h"
#include "platform/picture.h"
#include "ui/picturebox.h"

// Twips, the unit the crop dialog measures in: 15 to a pixel.
inline constexpr int kTwipsPerPixel = 15;
// A length in twips as whole pixels: rounded to whole twips, then the remainder dropped.
int WholePixels(double twips);

// The source picture at its natural size, drawn a visible piece at a time (a large photo is
// never copied whole), reporting mouse moves while a button is held.
class CropPictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit CropPictureBox(QWidget* parent = nullptr);
  const ::Picture& Picture() const { return picture_; }
  // Takes the picture and its natural size.
  void SetPicture(const ::Picture& picture);

 signals:
  // Buttons held and the place in this box's twips (picture coordinates whatever the scroll).
  void MouseMove(Qt::MouseButtons buttons, double x, double y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  ::Picture picture_;
  QImage shown_;     // the part of the picture drawn last, at its place in shownRect_
  QRect shownRect_;
};

// A rectangle outline, seen on any picture: black, with white dashes over it.
class ShapeOutline : public QWidget {
 public:
  explicit ShapeOutline(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The crop dialog: where the settings page's crop mode cuts its icon-sized piece.
class Crop : public QDialog {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Crop;
  // The viewport's outer size and the scroll bars' thickness, in twips.
  static constexpr int kViewportWidth = 5490;
  static constexpr int kViewportHeight = 3390;
  static constexpr int kScrollBarThickness = 300;

  Crop();

  QFrame* Picture2;          // the viewport, with a sunken border
  QWidget* Picture2Inside;   // its inner area, which clips the picture
  CropPictureBox* Picture3;  // the source picture at natural size
  ShapeOutline* Shape1;      // the piece to cut out
  QScrollBar* VScroll1;
  QScrollBar* HScroll1;
  QPushButton* Command1;  // 确定(&OK)
  QGroupBox* Frame1;      // 裁剪预览
  QFrame* Picture1;       // the preview's border
  PictureBox* Picture1Image;
  QLabel* Label3;  // 左:
  QLineEdit* Text1;
  QLabel* Label4;  // 上:
  QLineEdit* Text2;
  QLabel* Label1;  // Icon:
  QLabel* Label2;  // the icon size

  // Prepares the dialog for the settings page's picture and size, shows it, and puts the
  // outline at the top-left corner.
  void Load();
  void Picture3_MouseMove(Qt::MouseButtons buttons, double x, double y);
  void HScroll1_Change(int value);
  void VScroll1_Change(int value);
  void Command1_Click();

  // The outline's place in twips.
  double ShapeLeft() const { return shapeLeft_; }
  double ShapeTop() const { return shapeTop_; }

 public slots:
  void reject() override;  // there is no cancel: Escape does nothing

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int IconSide() const;

  double shapeLeft_ = 0;
  double shapeTop_ = 0;
  bool closing_ = false;
};
