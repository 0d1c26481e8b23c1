// Cursor files, read and written through the icon file's records and blocks.
#include "icon/cursor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "icon/icon_detail.h"
#include "platform/bytes.h"
#include "platform/checked.h"
#include "platform/error.h"

using namespace icon_detail;

namespace {

// Every refusal below goes through here and reaches the caller as one IconFormatError.
[[noreturn]] void Refuse(const std::string& why) { throw IconFormatError(why); }

// The file with its header and directory replaced; blocks keep their offsets.
std::vector<std::uint8_t> WithHead(std::span<const std::uint8_t> file, const IconHeader& header,
                                   std::span<const IconDirEntry> entries) {
  // The new head is written over the start of a copy of the file, not prepended, so each block
  // stays at the offset its entry gives.
  std::vector<std::uint8_t> head;
  ico::PutHeader(head, header);
  for (const IconDirEntry& e : entries) ico::PutDirEntry(head, e);
  std::vector<std::uint8_t> out(file.begin(), file.end());
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

std::string Image(std::size_t k) { return "image " + std::to_string(k + 1) + " "; }

}  // namespace

// Header and directory are checked first, then each entry's block, sides and hotspot, with pixels
// summed along the way; only then is an icon-typed copy handed to cFileIcon.
CursorFile ReadCursor(std::span<const std::uint8_t> bytes, bool iconToo) {
  bytes::ByteReader r(bytes);
  const IconHeader header = ico::ReadHeader(r);
  const bool cursor = header.idType == ico::kCursorType;
  // The reserved word must be 0; the icon type passes only with iconToo.
  if (!r.ok() || header.idReserved != 0 || !(cursor || (iconToo && header.idType == ico::kIconType)))
    Refuse(iconToo ? "it is neither a cursor nor an icon file" : "it is not a cursor file");
  const std::int32_t count = ico::StoredCount(header);
  if (count < 1) Refuse("its header counts " + std::to_string(count) + " images");
  if (count > kMaxCursorImages)
    Refuse("its header counts " + std::to_string(count) + " images; at most " +
           std::to_string(kMaxCursorImages) + " are read");

  CursorFile out;
  out.format = cursor ? IconFormat::Cur : IconFormat::Ico;
  // No block may start before the end of the directory, so none overlaps it.
  const CheckedInt directoryEnd = ico::FirstBlockOffset(count);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::optional<IconDirEntry> e = ico::ReadDirEntry(r);
    if (!e)
      Refuse("its directory of " + std::to_string(count) +
             " entries runs past the end of the file");
    out.entries.push_back(*e);
  }

  std::vector<IconDirEntry> asIcon;
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (std::size_t k = 0; k < out.entries.size(); ++k) {
    const IconDirEntry& e = out.entries[k];
    const CheckedInt end = CheckedInt(e.dwImageOffset) + e.dwBytesInRes;
    // A block must be non-empty and lie between the directory's end and the file's: in a 100-byte
    // file, 20 bytes at offset 90 end at 110 and are refused. The sum is checked so it cannot wrap
    // round to a small end.
    if (e.dwBytesInRes <= 0 || e.dwImageOffset < directoryEnd.Saturated() ||
        end.Saturated() > size)
      Refuse(Image(k) + "(" + std::to_string(e.dwBytesInRes) + " bytes at offset " +
             std::to_string(e.dwImageOffset) + ") does not lie within the file after the directory");
    const auto block = bytes.subspan(static_cast<std::size_t>(e.dwImageOffset),
                                     static_cast<std::size_t>(e.dwBytesInRes));
    const std::optional<BlockImage> image = BlockImageOf(block);
    // The hotspot must lie inside the image as it is drawn: a PNG at its own size, a bitmap at
    // the directory's (where a byte is 0, at the bitmap's own).
    std::int64_t width = ico::ImageSide(e.bWidth), height = ico::ImageSide(e.bHeight);
    if (image) {
      if (image->width > kMaxCursorSide || image->height > kMaxCursorSide)
        Refuse(Image(k) + "declares " + std::to_string(image->width) + " x " +
               std::to_string(image->height) + " pixels; a cursor holds at most 256 x 256");
      const bool png = IsPngBlock(block);
      width = png ? image->width : ico::ImageSide(e.bWidth, image->width);
      height = png ? image->height : ico::ImageSide(e.bHeight, image->height);
    }
    // An icon's entries hold planes and bit count in these fields, so its images get 0,0.
    const ico::Hotspot hotspot = cursor ? ico::HotspotOf(e) : ico::Hotspot{};
    // In a 32 x 32 image, 31,31 passes and 32,0 is refused.
    if (hotspot.x >= width || hotspot.y >= height)
      Refuse(Image(k) + "has its hotspot at " + std::to_string(hotspot.x) + "," +
             std::to_string(hotspot.y) + ", outside its " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels");
    // Shared blocks still count once per entry: 512 images of 256 x 256 reach 32 << 20 exactly and
    // pass; one pixel more is refused.
    out.pixels += width * height;
    if (out.pixels > kMaxCursorPixels)
      Refuse("its images declare more than " + std::to_string(kMaxCursorPixels >> 20) +
             " megapixels together, more than a cursor is drawn from");
    out.hotspots.push_back(hotspot);
    IconDirEntry icon = e;
    icon.wPlanes = 1;
    // 0 when the block could not be decoded.
    icon.wBitCount = static_cast<std::uint16_t>(image ? image->bits : 0);
    asIcon.push_back(icon);
  }
  IconHeader iconHeader = header;
  iconHeader.idType = ico::kIconType;
  try {
    // A ClassError from the loader becomes a one-line refusal like the others.
    out.images.LoadIconFromMemory(WithHead(bytes, iconHeader, asIcon));
  } catch (const ClassError&) {
    Refuse("its images together are larger than an icon may hold");
  }
  return out;
}

// Hotspot 31 of a 32-pixel image on a 16-pixel one gives 31 x 16 / 32 = 15.5, rounded to 16 and
// clamped to 15. A largest of 0 is taken as 1, so nothing divides by zero.
ico::Hotspot ScaleHotspot(ico::Hotspot atLargest, int largest, int width, int height) {
  const auto scale = [&](int v, int side) {
    const long scaled = std::lround(static_cast<double>(v) * side / std::max(largest, 1));
    return static_cast<int>(std::clamp<long>(scaled, 0, std::max(side - 1, 0)));
  };
  return {scale(atLargest.x, width), scale(atLargest.y, height)};
}

// Image numbers run from 1; an icon without images gives 0.
int LargestSide(const cFileIcon& images) {
  int largest = 0;
  for (std::int32_t n = 1; n <= images.ImageCount(); ++n) {
    const IconDirEntry& e = images.DirEntry(n);
    largest = std::max(largest, static_cast<int>(std::max(ico::ImageSide(e.bWidth),
                                                          ico::ImageSide(e.bHeight))));
  }
  return largest;
}

// One hotspot per image in directory order, as CursorFileBytes pairs them by index.
std::vector<ico::Hotspot> ScaledHotspots(const cFileIcon& images, ico::Hotspot atLargest) {
  const int largest = LargestSide(images);
  std::vector<ico::Hotspot> out;
  for (std::int32_t n = 1; n <= images.ImageCount(); ++n) {
    const IconDirEntry& e = images.DirEntry(n);
    out.push_back(ScaleHotspot(atLargest, largest, static_cast<int>(ico::ImageSide(e.bWidth)),
                               static_cast<int>(ico::ImageSide(e.bHeight))));
  }
  return out;
}

// Writes the icon file, reads its head back, retypes it as a cursor with each image's hotspot, and
// puts the head back over the icon file's own.
std::vector<std::uint8_t> CursorFileBytes(const cFileIcon& images,
                                          std::span<const ico::Hotspot> hotspots) {
  const std::vector<std::uint8_t> file = images.IconFileBytes();
  bytes::ByteReader r(file);
  IconHeader header = ico::ReadHeader(r);
  header.idType = ico::kCursorType;
  std::vector<IconDirEntry> entries;
  for (std::size_t k = 0; k < static_cast<std::size_t>(images.ImageCount()); ++k) {
    IconDirEntry e = *ico::ReadDirEntry(r);
    // Images past the hotspots given get 0,0; extra hotspots are ignored.
    ico::SetHotspot(e, k < hotspots.size() ? hotspots[k] : ico::Hotspot{});
    entries.push_back(e);
  }
  return WithHead(file, header, entries);
}
