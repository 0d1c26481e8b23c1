#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <functional>
#include <string>
#include <utility>

#include "picture/bitmap_checks.h"
#include "platform/picture.h"
#include "platform/surface.h"

class QImage;

// Why a picture could not be loaded or saved, as a kind and the values that complete it, for a
// window to say in its user's language; what() keeps the English sentence.
enum class PictureFailureKind {
  Unspecified,
  NoFileName,
  FileMissing,
  IsFolder,
  CannotOpen,  // systemError
  EmptyFile,
  ReadIncomplete,
  NotAPicture,
  TooManyPixels,     // width x height, over limit pixels
  Undecodable,       // format: its data cannot be decoded or are not valid
  TooManyFrames,     // limit frames
  FrameUndecodable,  // frame (from 1)
  NothingToSave,
  CannotEncode,  // format
  CannotWrite,   // systemError
  IconTooLarge,  // limit pixels a side
  IconMaskMismatch,
  IconTooManyColours,  // limit colours
  IconNotMade,
};

struct PictureFailure {
  PictureFailureKind kind = PictureFailureKind::Unspecified;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t limit = 0;
  int frame = 0;
  std::string format;   // "BMP", "JPEG", "GIF", "PNG", "WMF", "EMF"
  int systemError = 0;  // errno of the failed system call
};

// A picture file that cannot be read or written; what() names the file and says why, Reason()
// says the same as a kind.
// SystemError() is the system's error code (errno) where a save's system call failed, else 0.
// Found() says what a file that is no picture holds instead, when its bytes tell ("an icon
// file", "a text file"; see DescribeContent), else "".
class PictureError : public std::runtime_error {
 public:
  explicit PictureError(const std::string& what, int systemError = 0, std::string found = {},
                        PictureFailure reason = {})
      : std::runtime_error(what),
        systemError_(systemError),
        found_(std::move(found)),
        reason_(std::move(reason)) {}
  int SystemError() const { return systemError_; }
  const std::string& Found() const { return found_; }
  const PictureFailure& Reason() const { return reason_; }

 private:
  int systemError_;
  std::string found_;
  PictureFailure reason_;
};

// What a file's bytes are, for telling a user what they gave instead of what was expected:
// "a JPEG picture", "an icon file", "a Windows program or library", "a text file", "an empty
// file"; "" when nothing is recognised.
inline constexpr const char* kIconFileContent = "an icon file";
std::string DescribeContent(std::span<const std::uint8_t> bytes);

// The largest size a picture will be drawn at, so that a large photo can be decoded at a
// reduced size. 0 means unknown: the picture is decoded at full resolution.
struct PictureLoadHint {
  int drawWidth = 0;
  int drawHeight = 0;
};

// Loads a BMP/DIB, JPEG, GIF, PNG, WMF or EMF file. Bitmaps keep their transparency (GIF, PNG)
// as the picture's alpha; metafiles keep their vectors. With a hint, a JPEG may be decoded at a
// reduced size, but the picture still reports the natural size of the file.
// Throws PictureError.
Picture LoadPicture(const std::string& path, const PictureLoadHint& hint = {});
// The same for a picture already read into memory (from a pipe, say); `name` stands for the
// file in errors.
Picture LoadPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                              const PictureLoadHint& hint = {});

// The frames of an animated GIF as Qt's reader composes them (each frame over what the earlier
// ones leave, as their disposal asks), each with the time it is shown in milliseconds; `take`
// receives them in order. More than `maxFrames` frames are refused. Returns the number of
// frames, or 0 without reading further for any other picture (a GIF of one frame too), which
// the caller loads as it loads pictures. Throws PictureError.
int ReadPictureFrames(const std::string& path, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take);
// The same for a picture already read into memory; `name` stands for the file in errors.
int ReadPictureFrames(std::span<const std::uint8_t> bytes, const std::string& name, int maxFrames,
                      const std::function<void(const Picture& frame, int delayMs)>& take);

// Writes a bitmap picture as a 24-bit BMP file and an icon picture as an ICO file (through
// cFileIcon). The file is written beside the target and then renamed over it, so a failed
// write leaves an existing file as it was. Throws PictureError.
void SavePicture(const Picture& picture, const std::string& path);

// HiMetric length -> pixels at 96 dots per inch, rounded to the nearest whole pixel.
int ScaleX(std::int32_t himetric);
int ScaleY(std::int32_t himetric);

// Draws the source rectangle (x2, y2, width2, height2) of `picture`, given in the picture's
// natural pixels, scaled into the rectangle (x1, y1, width1, height1) of `target`, combined with
// what the target holds by `rop`. Shrinking a bitmap averages the source pixels each target
// pixel covers; enlarging repeats every source pixel as a block. Target pixels whose source lies
// outside the picture, and fully transparent source pixels, keep what the target held.
// Metafiles are drawn at the target size. Drawing metafiles with text needs a QGuiApplication.
void PaintPicture(Surface& target, const Picture& picture, int x1, int y1, int width1, int height1,
                  int x2, int y2, int width2, int height2, std::uint32_t rop = RasterOp::kSrcCopy);

// Conversions between Qt images and our pictures, for the clipboard and the widgets.
// An image with an alpha channel keeps it as the picture's alpha.
Picture PictureFromImage(const QImage& image);
QImage ImageFromSurface(const Surface& surface);
