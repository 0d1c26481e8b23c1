/*
 * Turns failures reported by system calls, the picture library and save exceptions into sentences
 * for the windows, each passed through tr so that an installed translator can replace it. OfSave
 * tells the exception types apart with dynamic_cast and sends picture errors on to OfPicture.
 * OfPicture and OfSave put OfSystemError's phrase in parentheses where a call failed. Anything
 * they do not recognise ends in Unknown.
 */
#include "pages/failure_text.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "platform/error.h"

// Only six errno values have a phrase of their own. Any other is worded by std::strerror, read
// with fromLocal8Bit as the local 8-bit encoding, so it comes in the system's language rather than
// the window's.
QString FailureText::OfSystemError(int systemError) {
  switch (systemError) {
    case ENOENT:
      return tr("文件或文件夹不存在");
    case EACCES:
      return tr("没有访问权限");
    case EPERM:
      return tr("系统不允许这个操作");
    case EISDIR:
      return tr("这是一个文件夹");
    case ENOSPC:
      return tr("磁盘已满");
    case EROFS:
      return tr("文件系统是只读的");
    default:
      return QString::fromLocal8Bit(std::strerror(systemError));
  }
}

QString FailureText::OfPicture(const PictureFailure& reason) {
  using Kind = PictureFailureKind;
  const QString format = QString::fromStdString(reason.format);
  switch (reason.kind) {
    case Kind::NoFileName:
      return tr("没有给出文件名。");
    case Kind::FileMissing:
      return tr("文件不存在。");
    case Kind::IsFolder:
      return tr("这是一个文件夹，不是文件。");
    case Kind::CannotOpen:
      // A zero systemError means no call reported a reason, so the sentence drops the parentheses
      // rather than wording error 0.
      return reason.systemError != 0
                 ? tr("无法打开文件（%1）。").arg(OfSystemError(reason.systemError))
                 : tr("无法打开文件。");
    case Kind::EmptyFile:
      return tr("文件是空的。");
    case Kind::ReadIncomplete:
      return tr("无法完整读取文件。");
    case Kind::NotAPicture:
      return tr("这不是能读取的图片格式（BMP、DIB、JPEG、GIF、PNG、WMF 或 EMF）。");
    case Kind::TooManyPixels:
      // The limit is a pixel count shown in whole millions by integer division; for example
      // 2'500'000 is shown as 2.
      return tr("图片大小为 %1 × %2 像素，超过了图片最多可有的 %3 百万像素。")
          .arg(reason.width)
          .arg(reason.height)
          .arg(reason.limit / 1'000'000);
    case Kind::Undecodable:
      return tr("这个 %1 文件的数据无法解码，文件可能已损坏。").arg(format);
    case Kind::TooManyFrames:
      return tr("动画超过了 %1 帧。").arg(reason.limit);
    case Kind::FrameUndecodable:
      return tr("第 %1 帧无法解码。").arg(reason.frame);
    case Kind::NothingToSave:
      return tr("没有可以保存的图片。");
    case Kind::CannotEncode:
      return tr("无法生成 %1 文件的数据。").arg(format);
    case Kind::CannotWrite:
      return tr("无法写入文件（%1）。").arg(OfSystemError(reason.systemError));
    case Kind::IconTooLarge:
      return tr("图标的每边必须是 1 到 %1 像素。").arg(reason.limit);
    case Kind::IconMaskMismatch:
      return tr("图标的遮罩与颜色图像大小不一致。");
    case Kind::IconTooManyColours:
      return tr("图标的颜色表最多只能有 %1 种颜色。").arg(reason.limit);
    case Kind::IconNotMade:
      return tr("无法生成图标。");
    // Unspecified leaves the switch, as would a kind that has no case here, and both reach Unknown
    // below.
    case Kind::Unspecified:
      break;
  }
  return Unknown();
}

QString FailureText::OfSave(const std::exception& e) {
  // The picture library's own exception is tried first, then the icon library's, then the
  // conversion's, and bad_alloc only after all three.
  if (const auto* picture = dynamic_cast<const PictureError*>(&e))
    return OfPicture(picture->Reason());
  if (const auto* icon = dynamic_cast<const ClassError*>(&e)) {
    // The icon library's description is its own English; what the user needs is the cause.
    if (icon->SystemError() != 0)
      return tr("无法写入图标文件（%1）。").arg(OfSystemError(icon->SystemError()));
    if (icon->Number() == cFileIcon::kErrorBase + 1051) return tr("没有给出文件名。");
    return tr("无法生成图标。");
  }
  // Without a system error, a conversion failure is given the same generic sentence as the icon
  // library's.
  if (const auto* conversion = dynamic_cast<const ConvertError*>(&e)) {
    if (conversion->SystemError() != 0)
      return tr("无法写入文件（%1）。").arg(OfSystemError(conversion->SystemError()));
    return tr("无法生成图标。");
  }
  if (dynamic_cast<const std::bad_alloc*>(&e)) return tr("内存不足。");
  return Unknown();
}

QString FailureText::Unknown() { return tr("未知错误。"); }
