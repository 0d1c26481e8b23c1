#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "platform/picture.h"

class QWidget;

namespace BuildandEnd {

// Booleans kept in the shared state are 16-bit: true is -1, false is 0.
using Bool16 = std::int16_t;
inline constexpr Bool16 kTrue = -1;
inline constexpr Bool16 kFalse = 0;

// The program-wide variables through which the pages hand data on. Everything starts at zero,
// empty or no picture, and nothing outlives the run.
struct WizardState {
  std::uint8_t UseImageListMethod = 0;  // 1: the icon is made through the image list
  Bool16 MoreFiles = kFalse;            // the queue was built from two or more files
  QStringList SourceFiles;              // the queue; element 0 is the current file, "" = exhausted
  std::int32_t PreviewHeight = 0;
  std::int32_t PreviewWidth = 0;
  Picture CropSourcePicture;
  QString CropSizeCaption;
  Picture OutputPicture;
  std::int32_t CropLeft = 0;
  std::int32_t CropTop = 0;
  std::int32_t LoopIndex = 0;
  std::int32_t InnerLoopIndex = 0;
  std::int16_t ColourCount = 0;
  std::int16_t IconSize = 0;
  // How the run went, for the finish page: the files written, and those left out because they
  // could not be loaded.
  std::int32_t WrittenFiles = 0;
  QStringList SkippedFiles;
};

extern WizardState State;

// ---- Windows -------------------------------------------------------------------------------

enum class WindowName { Form1, Form3, Form5, Form7, frmAbout, Crop, MskColor, Wait };

// The one program-wide reference to a window. Using it creates the window when none exists;
// dropping it destroys the window without running any of its reactions.
class WindowRef {
 public:
  using Factory = std::function<QWidget*()>;

  void SetFactory(Factory factory) { factory_ = std::move(factory); }
  bool HasFactory() const { return static_cast<bool>(factory_); }

  // The window, created first when none exists. Throws when no factory is known.
  QWidget& Use();
  // The window when one exists, without creating it.
  QWidget* Existing() const { return widget_.data(); }
  // Hides and destroys the window (once control is back in the event loop, so a window may drop
  // itself from inside its own reaction) and forgets it; the next use creates a new one.
  void Drop();
  // Drops the window only when `window` is the one referenced.
  void DropIf(const QWidget* window);
  // Closes the window when one is open; does nothing (and creates nothing) otherwise.
  void CloseIfOpen();

 private:
  Factory factory_;
  QPointer<QWidget> widget_;
};

WindowRef& Window(WindowName name);

// ---- Navigation ----------------------------------------------------------------------------

// Shows `target` with its frame where the frame of `from` stands.
void ShowAt(QWidget& target, const QWidget& from);
// Going on: show the target at the current page's position, then hide the current page.
void GoOn(QWidget& current, QWidget& target);
// Going back (and the save page's move after saving): hide the current page first.
void GoBack(QWidget& current, QWidget& target);

// ---- The queue of source files -------------------------------------------------------------

// Rebuilds the queue from the source list, in order; MoreFiles tells whether it holds two or more.
void BuildQueue(const QStringList& files);
// Rebuilds the queue as the single clipboard file.
void BuildClipboardQueue(const QString& clipboardFile);
// After a save: drops the file just saved and moves every later one forward, `listCount` being
// the number of entries of the source list. Returns true when a file remains to be converted.
bool AdvanceQueue(int listCount);
// Leaves the current file (element 0) out of this run, noting it as skipped, and moves the
// queue on as after a save. Returns true when a file remains to be converted.
bool SkipCurrentFile(int listCount);

// ---- Start and end -------------------------------------------------------------------------

// Where a clipboard picture is written: "Clip.bmp" in a private, owner-only folder of this run
// under the user's temporary folder, created on first use.
QString ClipboardFilePath();

// Shows the source page; the program then runs until EndProgram.
void Main();

// Deletes the clipboard file and its folder, drops every window and ends the program at once
// through the end hook. Returns only when a test has replaced the hook.
void EndProgram();

// What ends the process; by default it leaves at once with status 0. Tests replace it.
using EndHook = std::function<void()>;
void SetEndHook(EndHook hook);

}  // namespace BuildandEnd
