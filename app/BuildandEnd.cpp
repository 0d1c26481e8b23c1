#include "app/BuildandEnd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/step.h"

namespace BuildandEnd {

WizardState State;

namespace {

std::array<WindowRef, 8>& Windows() {
  static std::array<WindowRef, 8> windows;
  return windows;
}

EndHook& Hook() {
  static EndHook hook = [] {
    std::fflush(nullptr);
    std::_Exit(0);
  };
  return hook;
}

// The private folder of this run that holds the clipboard file; made on first use.
std::unique_ptr<QTemporaryDir>& ClipboardFolder() {
  static std::unique_ptr<QTemporaryDir> folder;
  return folder;
}

constexpr std::array kDropOrderAtStart = {
    WindowName::Form3, WindowName::Form5,    WindowName::Form7, WindowName::frmAbout,
    WindowName::Crop,  WindowName::MskColor, WindowName::Wait};
constexpr std::array kCloseOrderAtStart = {
    WindowName::Wait,  WindowName::MskColor, WindowName::Form3, WindowName::Form5,
    WindowName::Form7, WindowName::frmAbout, WindowName::Crop};
constexpr std::array kDropOrderAtEnd = {
    WindowName::Form1,    WindowName::Form3, WindowName::Form5,    WindowName::Form7,
    WindowName::frmAbout, WindowName::Crop,  WindowName::MskColor, WindowName::Wait};

}  // namespace

// ---- Windows -------------------------------------------------------------------------------

QWidget& WindowRef::Use() {
  if (!widget_) {
    if (!factory_) throw std::logic_error("window has no factory");
    widget_ = factory_();
    if (!widget_) throw std::runtime_error("window could not be created");
  }
  return *widget_;
}

void WindowRef::Drop() {
  QWidget* window = widget_.data();
  widget_.clear();
  if (!window) return;
  window->hide();
  window->deleteLater();
}

void WindowRef::DropIf(const QWidget* window) {
  if (window && widget_.data() == window) Drop();
}

void WindowRef::CloseIfOpen() {
  if (widget_) widget_->close();
}

WindowRef& Window(WindowName name) { return Windows().at(static_cast<std::size_t>(name)); }

// ---- Navigation ----------------------------------------------------------------------------

namespace {

// Where a page stands: the top-left corner of its frame, and where its client area starts
// within that frame.
struct PagePlace {
  QPoint frameTopLeft;
  QPoint clientOffset;
};

PagePlace PlaceOf(const QWidget& page) {
  const QRect frame = page.frameGeometry();
  return {frame.topLeft(), page.geometry().topLeft() - frame.topLeft()};
}

// Puts the target's frame where `place` says, before the target is shown. The target's own frame
// margins cannot be trusted here: the window manager tells them only once it has framed the
// window, and forgets them while the window is hidden, so moving the frame by Qt's idea of them
// lands a title bar off. The pages are windows of one kind and size, so the window manager
// decorates them alike: the old page's margins are the new page's. Setting the client area (not
// the frame) asks the window manager for an exact spot, framed or not.
void PutAt(QWidget& target, const PagePlace& place) {
  target.setGeometry(QRect(place.frameTopLeft + place.clientOffset, target.size()));
}

}  // namespace

void ShowAt(QWidget& target, const QWidget& from) {
  PutAt(target, PlaceOf(from));
  target.show();
}

void GoOn(QWidget& current, QWidget& target) {
  ShowAt(target, current);
  current.hide();
}

void GoBack(QWidget& current, QWidget& target) {
  // Read before hiding: a hidden window's frame is no longer the window manager's.
  const PagePlace place = PlaceOf(current);
  current.hide();
  PutAt(target, place);
  target.show();
}

// ---- The queue of source files -------------------------------------------------------------

void BuildQueue(const QStringList& files) {
  const auto n = files.size();
  State.SourceFiles = QStringList(n, QString());
  for (qsizetype i = 0; i < n; ++i) State.SourceFiles[i] = files[i];
  State.MoreFiles = n >= 2 ? kTrue : kFalse;
  State.WrittenFiles = 0;
  State.SkippedFiles.clear();
}

void BuildClipboardQueue(const QString& clipboardFile) {
  State.SourceFiles = QStringList{clipboardFile};
  State.MoreFiles = kFalse;
  State.WrittenFiles = 0;
  State.SkippedFiles.clear();
}

bool AdvanceQueue(int listCount) {
  if (State.MoreFiles == kFalse) return false;
  auto& queue = State.SourceFiles;
  for (qsizetype i = 1; i < listCount; ++i) {
    if (i < queue.size()) queue[i - 1] = queue[i];
  }
  if (listCount >= 1 && listCount - 1 < queue.size()) queue[listCount - 1].clear();
  // An element 0 that is missing counts as an exhausted queue.
  return !queue.isEmpty() && !queue[0].isEmpty();
}

bool SkipCurrentFile(int listCount) {
  State.SkippedFiles << State.SourceFiles.value(0);
  return AdvanceQueue(listCount);
}

// ---- Start and end -------------------------------------------------------------------------

QString ClipboardFilePath() {
  auto& folder = ClipboardFolder();
  if (!folder) {
    // QTemporaryDir makes the folder with owner-only rights and a name nobody can guess.
    auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brennixico-XXXXXX");
    if (!made->isValid()) throw std::runtime_error("no private temporary folder");
    made->setAutoRemove(false);  // removed by EndProgram, which does not return
    folder = std::move(made);
  }
  return folder->filePath("Clip.bmp");
}

void Main() {
  Step([] { Window(WindowName::Form1).Use().show(); });
  for (auto name : kDropOrderAtStart) Step([name] { Window(name).Drop(); });
  for (auto name : kCloseOrderAtStart) Step([name] { Window(name).CloseIfOpen(); });
}

void EndProgram() {
  Step([] {
    auto& folder = ClipboardFolder();
    if (!folder) return;
    QFile::remove(folder->filePath("Clip.bmp"));
    folder->remove();
    folder.reset();
  });
  for (auto name : kDropOrderAtEnd) Step([name] { Window(name).Drop(); });
  Step([] { Hook()(); });
}

void SetEndHook(EndHook hook) { Hook() = std::move(hook); }

}  // namespace BuildandEnd
