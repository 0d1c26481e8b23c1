#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <initializer_list>
#include <QWidget>

#include "pages/language.h"
#include "platform/colour.h"

class QApplication;

// The look every window shares: the UI font (with Chinese characters), the window icon, and the
// language of every text, ours and Qt's own (the file chooser, the Yes / No / OK buttons).
void ApplyLook(QApplication& application, UiLanguage language);

// The font of the big notices ("黑体", Chinese character set), at `points` on a 96 dpi screen.
QFont HeiFont(double points, bool bold = false);

// A straight line from (x1, y1) to (x2, y2) in a colour and width, as a control of its own.
class LineControl : public QWidget {
 public:
  LineControl(QWidget* parent, const char* name, int x1, int y1, int x2, int y2,
              Colour colour = RGB(128, 128, 128), int width = 1);
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  Colour BorderColor() const { return colour_; }
  int BorderWidth() const { return width_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int x1_, y1_, x2_, y2_;
  Colour colour_;
  int width_;
};

// The decorative side picture, stretched into its place, with a single border.
QLabel* MakeSidePicture(QWidget* parent, int x, int y, int width, int height);

// Tab into a group of options lands on its checked one: only that option takes the focus by Tab
// (all of them while none is checked); the arrow keys still move within the group.
void TabToCheckedOption(std::initializer_list<QRadioButton*> group);

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                        int width, int height);
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y,
                  int width, int height);

// A page of the wizard: a window with a fixed client area of 437 x 348, the title, the icon and a
// fixed border with a minimise box. Its load reaction runs once, just before it is first shown;
// closing the window runs its unload reaction; Escape does nothing.
class PageWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 437;
  static constexpr int kClientHeight = 348;

  void setVisible(bool visible) override;
  bool Loaded() const { return loaded_; }

 protected:
  explicit PageWindow(QWidget* parent = nullptr);
  virtual void Load() {}
  virtual void Unload() = 0;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // The page frame: side picture of the given height, separator and the button row.
  struct Frame {
    QLabel* Image1 = nullptr;
    LineControl* Line1 = nullptr;
    QPushButton* Command6 = nullptr;  // 关于
    QPushButton* Command3 = nullptr;  // 后退(&B); absent on the finish page
    QPushButton* Command4 = nullptr;  // the default button
    QPushButton* Command5 = nullptr;  // 放弃(&C); absent on the finish page
  };
  Frame BuildFrame(int imageHeight, const QString& command4Caption, bool backAndCancel = true);

 private:
  bool loaded_ = false;
};

// Sleeps the user-interface thread, as the pages do when they load.
void Sleep(unsigned milliseconds);
