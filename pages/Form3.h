#pragma once

#include <QFrame>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/BuildandEnd.h"
#include "convert/convert.h"
#include "convert/picture_cache.h"
#include "convert/preview.h"
#include "pages/controls.h"
#include "ui/picturebox.h"

// The settings page: icon size, colour depth, scale or crop, and the preview of the icon image
// exactly as it will be handed on.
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
  QGroupBox* Frame2;
  QWidget* Picture5;
  // The colour options are only read by Next.
  QRadioButton* Option9;  // 黑白2色
  QRadioButton* Option4;  // 16 色
  QRadioButton* Option5;  // 256 色
  QRadioButton* Option8;  // 24 位色
  QLabel* Label2;
  QRadioButton* Option6;  // 按比例输出(&S): the whole picture stretched into the square
  QRadioButton* Option7;  // 裁剪输出: an icon-sized piece cut out
  QPushButton* Command1;  // 裁剪设置
  QFrame* Picture3;       // the sunken box the preview is centred in
  // The preview: the picture as it will be saved, drawn at the icon size. The mask editor reads it.
  PictureBox* Picture1;
  PictureBox* Picture2;  // hidden holder of the source picture as last loaded
  QTimer* Timer1;
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command3;  // 后退(&B)
  QPushButton* Command4;  // 下一步(&N)
  QPushButton* Command5;  // 放弃(&C)

  // Renders the preview of the current source file at the chosen size and mode.
  void Picture1_Paint();
  void Timer1_Timer();
  void Command1_Click();
  void Command3_Click();
  void Command4_Click();

  // Why the current source file could not be loaded, when it could not.
  const std::optional<QString>& LoadFailure() const { return failure_; }
  // Whether a large picture's preview is being made off the window's thread.
  bool PreviewPending() const { return pending_.has_value(); }

 protected:
  void Load() override;
  void Unload() override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SizeOption_Click(int size);
  RenderRequest CurrentRequest() const;
  bool AlreadyShown(const QString& path, const RenderRequest& request) const;
  void ShowPreview(const QString& path, const RenderRequest& request, PreviewRender& preview);
  // A large picture is decoded and rendered on another thread, one preview at a time.
  void StartPreview(const QString& path, const RenderRequest& request);
  void PreviewReady();
  void AbandonPreview();
  // Runs `step` now, or once the preview being made is shown.
  void WhenPreviewShown(std::function<void()> step);
  void ReportFailureOnce();
  // Tells why the current file cannot be loaded and offers to leave it out of the run.
  void ShowFailure();
  void SkipFile();

  // Shared with the thread that may still be decoding into it after the page is gone.
  std::shared_ptr<PictureCache> pictures_ = std::make_shared<PictureCache>();
  struct Pending {
    QString path;
    RenderRequest request;
    quint64 generation = 0;
  };
  QFutureWatcher<PreviewRender>* watcher_;
  std::optional<Pending> pending_;  // the preview being made, if any
  quint64 generation_ = 0;          // a pending preview of an older generation is not shown
  bool paintWanted_ = false;        // a render was asked for while one was pending
  std::function<void()> afterPreview_;
  // What the preview shows now, so a repaint that would show the same draws nothing anew.
  struct Shown {
    QString path;
    RenderRequest request;
    Picture picture;
  };
  std::optional<Shown> shown_;
  std::optional<QString> failure_;  // why the current file cannot be loaded, in our words
  QString reportedFile_;            // the file whose failure has been shown this visit
};
