/*
 * Tells an icon file's format from its leading bytes, maps formats to names and extensions, and
 * maps file names back to formats. IconFormatOf checks the ANI and ICNS signatures before it reads
 * an ICO-style header, so a RIFF or icns file never reaches that header test. IconFormatOfName
 * compares against IconFormatExtension, so the two always agree.
 */
#include "icon/icon_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "icon/ico_records.h"
#include "platform/bytes.h"

IconFormat IconFormatOf(std::span<const std::uint8_t> b) {
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
      std::memcmp(b.data() + 8, "ACON", 4) == 0)
    return IconFormat::Ani;
  if (b.size() >= 8 && std::memcmp(b.data(), "icns", 4) == 0) return IconFormat::Icns;
  bytes::ByteReader r(b);
  const IconHeader header = ico::ReadHeader(r);
  // A header cut short, a nonzero reserved field or a stored count below 1 gives Unknown, whatever
  // the type field says.
  if (!r.ok() || header.idReserved != 0 || ico::StoredCount(header) < 1) return IconFormat::Unknown;
  if (header.idType == ico::kIconType) return IconFormat::Ico;
  if (header.idType == ico::kCursorType) return IconFormat::Cur;
  return IconFormat::Unknown;
}

std::string_view IconFormatName(IconFormat format) {
  switch (format) {
    case IconFormat::Ico:
      return "icon (ICO)";
    case IconFormat::Cur:
      return "cursor (CUR)";
    case IconFormat::Ani:
      return "animated cursor (ANI)";
    case IconFormat::Icns:
      return "macOS icon (ICNS)";
    case IconFormat::Unknown:
      break;
  }
  return "";
}

std::string_view IconFormatExtension(IconFormat format) {
  switch (format) {
    case IconFormat::Ico:
      return ".ico";
    case IconFormat::Cur:
      return ".cur";
    case IconFormat::Ani:
      return ".ani";
    case IconFormat::Icns:
      return ".icns";
    case IconFormat::Unknown:
      break;
  }
  return "";
}

IconFormat IconFormatOfName(std::string_view path) {
  // A dot counts only when no slash follows it: "a.d/icon" is Unknown, while "A.ICO" lowers to
  // ".ico" and gives Ico.
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
    return IconFormat::Unknown;
  std::string extension(path.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const IconFormat format :
       {IconFormat::Ico, IconFormat::Cur, IconFormat::Ani, IconFormat::Icns})
    if (extension == IconFormatExtension(format)) return format;
  return IconFormat::Unknown;
}
