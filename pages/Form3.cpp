/*
 * Runs the output settings page: size, colour and output-mode options, a live preview of the first
 * source file, and the hand-off to the crop dialog or onward. Every option change and every paint
 * goes through Picture1_Paint, which builds a RenderRequest from State and the options, skips work
 * already shown, and renders either at once or, when PreviewIsSlow says so, on the global thread
 * pool. Only one background render is pending at a time; pending_, generation_, paintWanted_ and
 * afterPreview_ let PreviewReady drop stale results, redraw for wishes made meanwhile and then run
 * a deferred button press. A file that cannot be loaded is reported once per visit with an offer
 * to skip it.
 */
#include "pages/Form3.h"

#include <QButtonGroup>
#include <QDir>
#include <QPaintEvent>
#include <QPromise>
#include <QThreadPool>

#include "app/step.h"
#include "convert/convert.h"
#include "pages/Crop.h"
#include "pages/Form1.h"
#include "pages/Form5.h"
#include "pages/Form7.h"
#include "pages/failure_text.h"
#include "pages/windows.h"
#include "ui/dialogs.h"

using namespace BuildandEnd;

namespace {

const char* const kMethodQuestion = QT_TRANSLATE_NOOP(
    "Form3",
    "Ther is 2 Methods for 16 Colors Icon Please chose Yes for first method or no for second "
    "method");

// Requests match only when size, mode and both crop offsets are equal; any difference means the
// preview must be made again.
bool SameRequest(const RenderRequest& a, const RenderRequest& b) {
  return a.width == b.width && a.height == b.height && a.mode == b.mode &&
         a.cropLeft == b.cropLeft && a.cropTop == b.cropTop;
}

QRadioButton* MakeOption(QWidget* parent, const char* name, const QString& caption, int x, int y,
                         int width, int height) {
  auto* option = new QRadioButton(caption, parent);
  option->setObjectName(QString::fromLatin1(name));
  option->setGeometry(x, y, width, height);
  return option;
}

// Picture1 is the visible preview; Picture2 stays hidden and only holds the decoded source for the
// crop dialog.
PictureBox* MakeBlackBox(QWidget* parent, const char* name, int x, int y) {
  auto* box = new PictureBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->SetBackColor(RGB(0, 0, 0));
  box->setGeometry(x, y, 32, 32);
  return box;
}

}  // namespace

Form3::Form3() {
  Label1 = MakeLabel(this, "Label1", tr("选择输出设置:"), 160, 8, 201, 25);
  Frame1 = new QGroupBox(tr("尺寸"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(160, 24, 257, 73);
  Picture4 = new QWidget(Frame1);
  Picture4->setObjectName(QStringLiteral("Picture4"));
  Picture4->setGeometry(8, 16, 225, 49);
  Option1 = MakeOption(Picture4, "Option1", tr("16 X 16"), 0, 0, 177, 17);
  Option2 = MakeOption(Picture4, "Option2", tr("32 X 32"), 0, 16, 177, 17);
  Option3 = MakeOption(Picture4, "Option3", tr("48 X 48"), 0, 32, 177, 17);
  // Checked before the toggled signals are connected below, so these defaults set no State and
  // start no preview.
  Option2->setChecked(true);

  Frame2 = new QGroupBox(tr("颜色"), this);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  Frame2->setGeometry(160, 96, 257, 89);
  Picture5 = new QWidget(Frame2);
  Picture5->setObjectName(QStringLiteral("Picture5"));
  Picture5->setGeometry(8, 16, 225, 65);
  Option9 = MakeOption(Picture5, "Option9", tr("黑白2色"), 0, 0, 177, 17);
  Option4 = MakeOption(Picture5, "Option4", tr("16 色"), 0, 16, 177, 17);
  Option5 = MakeOption(Picture5, "Option5", tr("256 色"), 0, 32, 177, 17);
  Option8 = MakeOption(Picture5, "Option8", tr("24 位色"), 0, 48, 177, 17);
  Option5->setChecked(true);

  Label2 = MakeLabel(this, "Label2", tr("图片输出方式"), 8, 192, 217, 17);
  Option6 = MakeOption(this, "Option6", tr("按比例输出(&S)"), 16, 208, 97, 25);
  Option7 = MakeOption(this, "Option7", tr("裁剪输出"), 16, 232, 97, 25);
  Option6->setChecked(true);
  // A group of their own: Qt would otherwise count the options of the frames as theirs.
  auto* outputModes = new QButtonGroup(this);
  outputModes->addButton(Option6);
  outputModes->addButton(Option7);
  TabToCheckedOption({Option1, Option2, Option3});
  TabToCheckedOption({Option9, Option4, Option5, Option8});
  TabToCheckedOption({Option6, Option7});
  Command1 = MakeButton(this, "Command1", tr("裁剪设置"), 16, 264, 89, 29);
  Command1->setEnabled(false);

  Picture3 = new QFrame(this);
  Picture3->setObjectName(QStringLiteral("Picture3"));
  Picture3->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Picture3->setGeometry(288, 216, 89, 73);
  // Places inside the sunken box count from inside its border.
  const int border = Picture3->frameWidth();
  Picture1 = MakeBlackBox(Picture3, "Picture1", border + 24, border + 16);
  Picture2 = MakeBlackBox(this, "Picture2", 152, 248);
  Picture2->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Every 10 ms Timer1_Timer recentres the preview in its box, following size changes.
  Timer1->setInterval(10);

  // Its finished signal calls PreviewReady on this thread once a background render ends.
  watcher_ = new QFutureWatcher<PreviewRender>(this);

  // The button row after the page's own controls, so the tab order runs from the content down.
  const Frame frame = BuildFrame(145, tr("下一步(&N)"));
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command3 = frame.Command3;
  Command4 = frame.Command4;
  Command5 = frame.Command5;

  connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(16);
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(32);
  });
  connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SizeOption_Click(48);
  });
  connect(Option6, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    Picture1_Paint();
    Step([this] { Command1->setEnabled(false); });
  });
  connect(Option7, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    Picture1_Paint();
    Step([this] { Command1->setEnabled(true); });
  });
  connect(Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
  connect(watcher_, &QFutureWatcherBase::finished, this, &Form3::PreviewReady);
  connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
  connect(Command3, &QPushButton::clicked, this, &Form3::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form3::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, [this] {
    // Abandoned first, so no deferred step waits on a render that is still running.
    AbandonPreview();
    EndProgram();
  });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

void Form3::Load() {
  Sleep(100);
  Step([this] { Timer1->start(); });
}

RenderRequest Form3::CurrentRequest() const {
  RenderRequest request;
  Step([&] {
    request.width = State.PreviewWidth;
    request.height = State.PreviewHeight;
    request.mode = Option6->isChecked() ? RenderMode::Scale : RenderMode::Crop;
    request.cropLeft = State.CropLeft;
    request.cropTop = State.CropTop;
  });
  return request;
}

bool Form3::AlreadyShown(const QString& path, const RenderRequest& request) const {
  // Counts as shown only for the same first file and request, and only while the cache still holds
  // a decode equal to the one drawn.
  if (!shown_ || shown_->path != path || !SameRequest(shown_->request, request)) return false;
  // The file may have changed on disk since: then the cache holds no decode of it as it is.
  const std::optional<Picture> held =
      pictures_->Held(path.toStdString(), LoadHintFor(request));
  return held && SameDecode(*held, shown_->picture);
}

void Form3::Picture1_Paint() {
  Step([] {
    // A size of 0 is read as 32, the default size option.
    if (State.PreviewWidth == 0) State.PreviewWidth = 32;
    if (State.PreviewHeight == 0) State.PreviewHeight = 32;
  });
  Step([this] { Picture1->SetSize(State.PreviewWidth, State.PreviewHeight); });
  const RenderRequest request = CurrentRequest();
  const QString path = State.SourceFiles.value(0);
  if (pending_) {
    // One preview at a time; the latest wish is drawn once the pending one is done.
    paintWanted_ = true;
    return;
  }
  bool shown = false;
  Step([&] { shown = AlreadyShown(path, request); });
  if (shown) return;
  bool slow = false;
  Step([&] { slow = PreviewIsSlow(*pictures_, path.toStdString(), request); });
  // A slow render goes to a worker and returns at once; the preview stays as it was until
  // PreviewReady draws the result.
  if (slow) {
    StartPreview(path, request);
    return;
  }
  PreviewRender preview;
  Step([&] {
    preview = MakePreview(*pictures_, path.toStdString(), request);
  });
  ShowPreview(path, request, preview);
}

void Form3::ShowPreview(const QString& path, const RenderRequest& request,
                        PreviewRender& preview) {
  // Never pass an earlier file's picture off as this one: a failure empties the holder.
  failure_ = preview.failure ? std::optional(FailureText::OfPicture(preview.reason)) : std::nullopt;
  Step([&] {
    // Replaced only when the decode differs, so repaints of the same file keep the held picture.
    if (!SameDecode(preview.picture, Picture2->Picture())) Picture2->HoldPicture(preview.picture);
  });
  Step([this] { Picture1->Cls(); });
  Step([&] {
    // The render is moved in only when its size matches the box; otherwise, as after a failure,
    // the box stays cleared black.
    if (preview.rendered.Width() == Picture1->hDC().Width() &&
        preview.rendered.Height() == Picture1->hDC().Height())
      Picture1->hDC() = std::move(preview.rendered);
  });
  // Forgetting what was shown after a failure makes the next paint try the file again instead of
  // treating it as done.
  if (failure_) {
    shown_.reset();
  } else {
    shown_ = Shown{path, request, preview.picture};
  }
  ReportFailureOnce();
}

void Form3::StartPreview(const QString& path, const RenderRequest& request) {
  // Each start takes a new generation; PreviewReady shows the result only if no later start or
  // AbandonPreview has raised generation_ since.
  pending_ = Pending{path, request, ++generation_};
  paintWanted_ = false;
  Step([this] { setCursor(Qt::BusyCursor); });
  // Shared by the watcher and the worker, so either can outlive the other.
  auto promise = std::make_shared<QPromise<PreviewRender>>();
  watcher_->setFuture(promise->future());
  promise->start();
  // The worker holds the cache and copies of everything else: the page may be gone before it is.
  QThreadPool::globalInstance()->start(
      [promise, cache = pictures_, file = path.toStdString(), request] {
        PreviewRender preview;
        try {
          preview = MakePreview(*cache, file, request);
        } catch (const std::exception& e) {
          preview.failure = e.what();
        } catch (...) {
          preview.failure = "the preview could not be made";
        }
        promise->addResult(std::move(preview));
        promise->finish();
      });
}

void Form3::PreviewReady() {
  if (!pending_) return;
  // Cleared first, so a Picture1_Paint called below may start the next render.
  const Pending done = *std::exchange(pending_, std::nullopt);
  Step([this] { unsetCursor(); });
  // A result is stale when it was abandoned or superseded, the page is hidden, or the first file
  // or the options changed while it was made.
  const bool current = done.generation == generation_ && isVisible() &&
                       done.path == State.SourceFiles.value(0) &&
                       SameRequest(done.request, CurrentRequest());
  if (current && watcher_->future().resultCount() > 0) {
    PreviewRender preview = watcher_->future().takeResult();
    ShowPreview(done.path, done.request, preview);
    Picture1->Refresh();
  }
  // A stale result, or a paint asked for meanwhile, draws again for the present choices.
  if (isVisible() && (paintWanted_ || !current)) {
    paintWanted_ = false;
    Picture1_Paint();
  }
  // A deferred press runs only when no newer render was started just above; otherwise it waits for
  // that one. std::exchange empties afterPreview_ before the step runs, so a step that defers
  // itself again is kept.
  if (!pending_ && afterPreview_) std::exchange(afterPreview_, {})();
}

void Form3::AbandonPreview() {
  // The worker finishes on its own (its decode is kept for a later visit); nothing it made is
  // shown, and nothing waits for it.
  ++generation_;
  afterPreview_ = {};
  paintWanted_ = false;
  Step([this] { unsetCursor(); });
}

// Only one step waits: a second call while a render is pending replaces the first.
void Form3::WhenPreviewShown(std::function<void()> step) {
  if (pending_) {
    afterPreview_ = std::move(step);
  } else {
    step();
  }
}

void Form3::ReportFailureOnce() {
  const QString path = State.SourceFiles.value(0);
  // A successful preview clears the record, so a later failure of the same file is reported again.
  if (!failure_) {
    reportedFile_.clear();
    return;
  }
  if (reportedFile_ == path) return;
  reportedFile_ = path;
  // Not from inside a paint: the message box waits until the event loop is free.
  QTimer::singleShot(0, this, [this] {
    // Checked again when the timer fires, as a later preview may have succeeded or the page may be
    // hidden.
    if (failure_ && isVisible()) ShowFailure();
  });
}

void Form3::ShowFailure() {
  // Copies: the page may render again while the message box waits.
  const QString path = State.SourceFiles.value(0);
  const QString reason = failure_.value_or(QString());
  MessageResult answer = MessageResult::No;
  Step([&] {
    answer =
        CurrentDialogs().MsgBox(this,
                                tr("无法载入图片“%1”：\n%2\n\n跳过这个文件，继续转换其余的文件吗？")
                                    .arg(QDir::toNativeSeparators(path), reason),
                                MessageButtons::YesNo, MessageIcon::Critical, tr("错误"));
  });
  // Skips only on Yes, and only if the page is still showing once the modal box closes.
  if (answer == MessageResult::Yes && isVisible()) SkipFile();
}

void Form3::SkipFile() {
  bool another = false;
  // SkipCurrentFile is given the number of listed files and answers whether another remains;
  // without one, the run goes on to Form7.
  Step([&] { another = SkipCurrentFile(Use<Form1>().List1->count()); });
  if (!another) {
    Step([this] { GoOn(*this, Use<Form7>()); });
    return;
  }
  // The next file, on this page as it stands.
  failure_.reset();
  reportedFile_.clear();
  Picture1_Paint();
  update();
}

void Form3::paintEvent(QPaintEvent* event) {
  // Each paint asks for the preview; AlreadyShown keeps this cheap when nothing changed.
  Picture1_Paint();
  PageWindow::paintEvent(event);
}

void Form3::showEvent(QShowEvent* event) {
  // Each visit tells again about a file that cannot be loaded.
  reportedFile_.clear();
  PageWindow::showEvent(event);
}

void Form3::Timer1_Timer() {
  Step([this] {
    const int border = Picture3->frameWidth();
    // Example: in the 89 by 73 box, a 32-pixel preview sits at border + 28 across and border + 20
    // down.
    Picture1->move(border + (Picture3->width() - Picture1->width()) / 2,
                   border + (Picture3->height() - Picture1->height()) / 2);
  });
}

void Form3::SizeOption_Click(int size) {
  Step([size] {
    State.PreviewWidth = size;
    State.PreviewHeight = size;
  });
  Picture1_Paint();
}

void Form3::Command1_Click() {
  // The crop dialog shows the picture the preview was made from.
  if (pending_) {
    // Retried once the pending preview is shown, so Picture2 holds that preview's picture.
    WhenPreviewShown([this] { Command1_Click(); });
    return;
  }
  Step([this] { State.CropSourcePicture = Picture2->Picture(); });
  Step([this] {
    State.CropSizeCaption = Option1->isChecked()   ? Option1->text()
                            : Option2->isChecked() ? Option2->text()
                                                   : Option3->text();
  });
  // The page stays disabled until the crop dialog's OK enables it again.
  Step([this] { setEnabled(false); });
  Step([] { Use<Crop>().Load(); });
}

void Form3::Command3_Click() {
  // Stops the pending preview from being drawn or running a deferred press after the page is left.
  AbandonPreview();
  Step([this] { GoBack(*this, Use<Form1>()); });
}

void Form3::Command4_Click() {
  // Next hands on the preview of the current choices: one being made is waited for.
  if (pending_) {
    WhenPreviewShown([this] { Command4_Click(); });
    return;
  }
  // A source that cannot be loaded is never handed on as a black or an earlier picture.
  if (failure_) Picture1_Paint();
  // The retry above may itself have started a background render; the press waits for that one too.
  if (pending_) {
    WhenPreviewShown([this] { Command4_Click(); });
    return;
  }
  if (failure_) {
    ShowFailure();
    return;
  }
  Step([this] { State.IconSize = Option1->isChecked() ? 16 : Option2->isChecked() ? 32 : 48; });
  // For 16 colours the user picks a method: Yes sets 16 colours and method 0, No sets method 1 and
  // leaves ColourCount as it was.
  if (Option4->isChecked()) {
    MessageResult answer = MessageResult::No;
    Step([&] {
      answer = CurrentDialogs().MsgBox(this, tr(kMethodQuestion), MessageButtons::YesNo,
                                       MessageIcon::Information, tr("Choose"));
    });
    if (answer == MessageResult::Yes) {
      State.ColourCount = 16;
      State.UseImageListMethod = 0;
    } else {
      State.UseImageListMethod = 1;
    }
  } else {
    // 256 for Option5, 2 for Option9, otherwise 24 for Option8.
    State.ColourCount = Option5->isChecked() ? 256 : Option9->isChecked() ? 2 : 24;
    State.UseImageListMethod = 0;
  }
  // The rendered preview itself is handed on as the output picture.
  Step([this] { State.OutputPicture = Picture1->Image(); });
  Step([this] { GoOn(*this, Use<Form5>()); });
}

void Form3::Unload() { EndProgram(); }
