// The icon checker and its repair.
#include "icon/icon_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <optional>
#include <string>

#include "icon/cursor.h"
#include "icon/icon_blocks.h"
#include "icon/icon_detail.h"
#include "platform/bytes.h"
#include "platform/error.h"

using namespace icon_detail;

namespace {

// In the PNG format colour type 6 is RGBA, so Rgba8 holds only for 8 bits a channel with alpha.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colourType = 0;
  bool Rgba8() const { return depth == 8 && colourType == 6; }
};

// The IHDR chunk, which the format puts first: length, "IHDR", width, height, depth, colour type.
std::optional<PngHeader> ReadPngHeader(std::span<const std::uint8_t> block) {
  // 33 bytes cover the 8-byte signature, the chunk's 4-byte length and 4-byte type, its 13 data
  // bytes and 4-byte CRC. Width sits at 16, height at 20, depth at 24 and colour type at 25.
  if (!IsPngBlock(block) || block.size() < 33 || block[12] != 'I' || block[13] != 'H' ||
      block[14] != 'D' || block[15] != 'R') {
    return std::nullopt;
  }
  return PngHeader{bytes::U32BigEndian(block, 16), bytes::U32BigEndian(block, 20), block[24],
                   block[25]};
}

// Names the header's kind for findings using the PNG format's colour types; an unknown type is
// named by number, as in "8-bit colour type 5".
std::string PngKind(const PngHeader& h) {
  const std::string depth = std::to_string(h.depth) + "-bit ";
  switch (h.colourType) {
    case 0:
      return depth + "grey";
    case 2:
      return depth + "RGB";
    case 3:
      return depth + "palette";
    case 4:
      return depth + "grey with alpha";
    case 6:
      return depth + "RGBA";
    default:
      return depth + "colour type " + std::to_string(h.colourType);
  }
}

// What an image block holds, as far as it can be read.
struct ImageFacts {
  bool readable = false;
  bool png = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bits = 0;
  std::optional<PngHeader> pngHeader;
  std::string unreadable;       // why it cannot be read
  bool maskHidesAlpha = false;  // a 32-bit bitmap whose AND mask is all zero though alpha is not
};

// Whether a 32-bit bitmap's AND mask is all zero while its alpha makes some pixels transparent;
// readers that take the mask then draw those pixels as solid.
bool MaskIgnoresAlpha(std::span<const std::uint8_t> block, const dib::IconLayout& l) {
  // Only 32-bit pixels whose red and blue masks take the usual places are examined, so byte 3 of
  // each 4-byte pixel is read as alpha. The caller has checked that colour and mask rows lie
  // within the block.
  if (l.bits != 32 || l.masks[0] != 0xFF0000 || l.masks[2] != 0xFF) return false;
  const std::int64_t maskOffset = dib::MaskOffset(l.header, l.height);
  const std::int64_t maskStride = RowBytes(l.width);
  bool transparent = false;
  // Stored row order does not matter here: the scan stops at the first pixel whose alpha is below
  // the default threshold of 128.
  for (std::int64_t y = 0; y < l.height && !transparent; ++y) {
    const std::uint8_t* row = block.data() + l.bitsOffset + y * l.stride;
    for (std::int64_t x = 0; x < l.width; ++x) {
      if (row[x * 4 + 3] < kDefaultAlphaThreshold) {
        transparent = true;
        break;
      }
    }
  }
  if (!transparent) return false;
  // Any set mask bit means the mask already records transparency, so nothing is reported. Pixel x
  // is bit 7 - x%8 of byte x/8, so x = 9 is bit 6 of byte 1.
  for (std::int64_t y = 0; y < l.height; ++y) {
    const std::uint8_t* row = block.data() + maskOffset + y * maskStride;
    for (std::int64_t x = 0; x < l.width; ++x)
      if ((row[x / 8] >> (7 - x % 8)) & 1) return false;
  }
  return true;
}

ImageFacts ReadFacts(std::span<const std::uint8_t> block) {
  ImageFacts f;
  // A PNG block counts as readable once its IHDR gives a non-zero size; its bits are 32 for 8-bit
  // RGBA, else what PngBitCount derives from the header.
  if (IsPngBlock(block)) {
    f.png = true;
    f.pngHeader = ReadPngHeader(block);
    if (!f.pngHeader) {
      f.unreadable = "its PNG data has no readable header";
      return f;
    }
    if (f.pngHeader->width == 0 || f.pngHeader->height == 0) {
      f.unreadable = "its PNG header gives it no size";
      return f;
    }
    f.readable = true;
    f.width = f.pngHeader->width;
    f.height = f.pngHeader->height;
    f.bits = f.pngHeader->Rgba8() ? 32 : PngBitCount(block);
    return f;
  }
  const std::optional<dib::IconLayout> layout = dib::ReadIconLayout(block);
  if (!layout) {
    f.unreadable = "its bitmap header cannot be read (not a bitmap of 1, 4, 8, 16, 24 or 32 bits)";
    return f;
  }
  const auto size = static_cast<std::int64_t>(block.size());
  const std::int64_t maskOffset = dib::MaskOffset(layout->header, layout->height);
  // Both the colour rows and the mask must fit before MaskIgnoresAlpha reads them, as it reads
  // rows by pointer arithmetic alone.
  if (!dib::Fits(layout->bitsOffset, layout->height, layout->stride, size) ||
      !dib::Fits(maskOffset, layout->height, RowBytes(layout->width), size)) {
    f.unreadable = "its bitmap data is shorter than its header says";
    return f;
  }
  f.readable = true;
  f.width = layout->width;
  f.height = layout->height;
  f.bits = layout->bits;
  f.maskHidesAlpha = MaskIgnoresAlpha(block, *layout);
  return f;
}

std::string Size(std::int64_t w, std::int64_t h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The data must be non-empty and start no earlier than the directory's end. Testing offset <=
// fileSize first keeps the unsigned subtraction fileSize - offset from wrapping. For example, 10
// bytes at offset 95 in a 100-byte file fail only the last test.
bool InFile(const IconDirEntry& e, std::size_t directoryEnd, std::size_t fileSize) {
  return e.dwBytesInRes > 0 && e.dwImageOffset >= 0 &&
         static_cast<std::size_t>(e.dwImageOffset) >= directoryEnd &&
         static_cast<std::size_t>(e.dwImageOffset) <= fileSize &&
         static_cast<std::size_t>(e.dwBytesInRes) <= fileSize - e.dwImageOffset;
}

// Appends this image's findings under its number; called only for readable facts, so a PNG image
// always has its header here.
void CheckEntry(const IconDirEntry& e, const ImageFacts& f, bool cursor, int number,
                std::vector<IconFinding>& out) {
  const auto add = [&](std::string text) { out.push_back({number, std::move(text)}); };
  if (e.bReserved != 0)
    add("its directory entry's reserved byte is " + std::to_string(e.bReserved) + ", not 0");
  if (cursor) {
    // A cursor's entry holds the hotspot where an icon's holds planes and bit count.
    const ico::Hotspot h = ico::HotspotOf(e);
    // Hotspot coordinates count from 0, so on a 32 x 32 image x = 32 already lies outside.
    if (h.x >= f.width || h.y >= f.height)
      add("its hotspot " + std::to_string(h.x) + "," + std::to_string(h.y) + " lies outside its " +
          Size(f.width, f.height) + " pixels");
  } else if (e.wPlanes > 1) {
    add("its directory entry gives " + std::to_string(e.wPlanes) + " planes, not 1");
  }
  if (f.png && !f.pngHeader->Rgba8())
    add("its PNG image is " + PngKind(*f.pngHeader) +
        "; many readers take only 8-bit RGBA PNG images in an icon");
  // An image larger than 256 gets only the size finding, since its sides have no directory byte to
  // compare with.
  if (f.width > kMaxIconImageSide || f.height > kMaxIconImageSide) {
    add("it measures " + Size(f.width, f.height) +
        " pixels; an icon's directory describes at most 256 x 256");
  } else if (e.bWidth != ico::SideByte(static_cast<int>(f.width)) ||
             e.bHeight != ico::SideByte(static_cast<int>(f.height))) {
    std::string text = "its directory entry says " +
                       Size(ico::ImageSide(e.bWidth), ico::ImageSide(e.bHeight)) +
                       ", but the image measures " + Size(f.width, f.height);
    if (e.bWidth == 255 || e.bHeight == 255) text += " (256 is stored as 0, not 255)";
    add(text);
  }
  if (!cursor && e.wBitCount != f.bits)
    add("its directory entry gives " + std::to_string(e.wBitCount) +
        " bits a pixel, but the image has " + std::to_string(f.bits));
  // Applies to cursors too: the expected count comes from the image's own bits, 16 at 4 bits and 0
  // at 24 or 32.
  if (e.bColorCount != ColourCountByte(f.bits))
    add("its directory entry gives a colour count of " + std::to_string(e.bColorCount) + ", not " +
        std::to_string(ColourCountByte(f.bits)) + " for " + std::to_string(f.bits) +
        " bits a pixel");
  if (f.maskHidesAlpha)
    add("it is a 32-bit image whose AND mask is all zero although its alpha makes pixels "
        "transparent; readers that use the mask show them solid");
}

struct Parsed {
  std::size_t count = 0;
  std::size_t directoryEnd = 0;
  std::vector<IconDirEntry> entries;
};

}  // namespace

// Findings about the file as a whole use image 0. A fault that stops the header or directory from
// being located returns at once, since nothing after it can be found.
std::vector<IconFinding> CheckIconFile(std::span<const std::uint8_t> bytes) {
  std::vector<IconFinding> out;
  const auto file = [&](std::string text) { out.push_back({0, std::move(text)}); };
  if (IsPngBlock(bytes)) {
    file("it is a PNG picture with an icon's name, not an icon file");
    return out;
  }
  bytes::ByteReader r(bytes);
  const IconHeader header = ico::ReadHeader(r);
  if (!r.ok()) {
    file("it is " + std::to_string(bytes.size()) + " bytes long, too short for an icon header");
    return out;
  }
  const std::int32_t count = ico::StoredCount(header);
  if (header.idReserved != 0)
    file("its header's reserved field is " + std::to_string(header.idReserved) + ", not 0");
  const bool cursor = header.idType == ico::kCursorType;
  if (header.idType != ico::kIconType && !cursor)
    file("its header gives type " + std::to_string(header.idType) + ", not 1 (icon) or 2 (cursor)");
  if (count < 1) {
    file("its header counts " + std::to_string(count) + " images");
    return out;
  }
  // The directory ends where FirstBlockOffset puts the first block for count entries. A directory
  // past the file's end ends the check, as no entry can be read.
  const auto directoryEnd = static_cast<std::size_t>(ico::FirstBlockOffset(count));
  if (directoryEnd > bytes.size()) {
    file("its directory of " + std::to_string(count) + " entries runs past the end of the file");
    return out;
  }

  struct Range {
    std::size_t begin, end;
    int image;
  };
  std::vector<Range> ranges;
  // Entries may share blocks and sizes by the thousand in a hostile file: each block is read
  // once, and the earlier image of a size and depth is looked up, not searched for.
  std::map<std::pair<std::size_t, std::size_t>, ImageFacts> facts;
  // Maps width, height and bits to the number of the first image that had them.
  std::map<std::tuple<std::int64_t, std::int64_t, int>, int> seen;
  bool cutShort = false;
  // The directory lies within the file, checked above.
  for (int k = 0; k < count; ++k) {
    const int number = k + 1;
    const IconDirEntry e = *ico::ReadDirEntry(r);
    if (!InFile(e, directoryEnd, bytes.size())) {
      out.push_back({number, "its data (" + std::to_string(e.dwBytesInRes) + " bytes at offset " +
                                 std::to_string(e.dwImageOffset) +
                                 ") does not lie within the file after the directory (" +
                                 std::to_string(bytes.size()) + " bytes)"});
      // Once set, bytes after the last block are not reported as trailing data, since the file is
      // cut short rather than padded.
      cutShort = true;
      continue;
    }
    const auto begin = static_cast<std::size_t>(e.dwImageOffset);
    const auto end = begin + static_cast<std::size_t>(e.dwBytesInRes);
    ranges.push_back({begin, end, number});
    // Entries naming the same byte range reuse the facts read the first time.
    auto known = facts.find({begin, end});
    if (known == facts.end())
      known = facts.emplace(std::pair{begin, end}, ReadFacts(bytes.subspan(begin, end - begin))).first;
    const ImageFacts& f = known->second;
    if (!f.readable) {
      out.push_back({number, f.unreadable});
      continue;
    }
    CheckEntry(e, f, cursor, number, out);
    // emplace keeps the first number for a key, so every later duplicate names the first image,
    // not the one just before it.
    const auto [first, fresh] = seen.emplace(std::tuple{f.width, f.height, f.bits}, number);
    if (!fresh)
      out.push_back({number, "it has the same size and bits a pixel as image " +
                                 std::to_string(first->second) + "; readers show only one of them"});
  }

  // Sorted by start, stably, so ranges with equal starts keep directory order.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.begin < b.begin; });
  // The first earlier range that reaches past a range's start is the first whose running
  // furthest end does: found by halving, since that end only grows.
  std::vector<std::size_t> reach;
  std::size_t lastEnd = directoryEnd;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // reach[j] is the furthest end among ranges 0..j. The first j with reach[j] > begin is a range
    // that itself ends past begin and starts no later, so it overlaps. With ranges [22,100),
    // [50,80) and [100,150), reach is 100, 100: the second overlaps image one, while the third
    // starts at 100 and does not.
    const auto over = std::upper_bound(reach.begin(), reach.end(), ranges[i].begin);
    if (over != reach.end())
      out.push_back({ranges[i].image, "its data overlaps the data of image " +
                                          std::to_string(ranges[static_cast<std::size_t>(
                                                             over - reach.begin())].image)});
    // Pushed after the lookup, so a range is never compared with itself.
    reach.push_back(std::max(reach.empty() ? 0 : reach.back(), ranges[i].end));
    lastEnd = std::max(lastEnd, ranges[i].end);
  }
  // Trailing bytes are judged only when every entry lay within the file and at least one did;
  // lastEnd starts at the directory's end.
  if (!cutShort && !ranges.empty() && lastEnd < bytes.size()) {
    const auto rest = bytes.subspan(lastEnd);
    const std::string length = std::to_string(rest.size());
    // All zeros is a note, the third field true, so HasFaults ignores it.
    if (std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
      out.push_back({0, length + " bytes of zeros follow the last image's data (padding, which "
                                "readers skip)", true});
    } else {
      file(length + " bytes follow the last image's data");
    }
  }
  // Stable by image number: file-wide findings come first, and each image's findings keep the
  // order in which they were found.
  std::stable_sort(out.begin(), out.end(),
                   [](const IconFinding& a, const IconFinding& b) { return a.image < b.image; });
  return out;
}

namespace {

RgbaBitmap FromPng(const DecodedPng& png) {
  RgbaBitmap image;
  image.width = png.width;
  image.height = png.height;
  image.pixels = png.rgba;
  return image;
}

// The block as a sound icon would hold it, with its bits a pixel; none when it cannot be kept.
std::optional<std::vector<std::uint8_t>> RepairedBlock(std::span<const std::uint8_t> block,
                                                       ImageFacts& facts) {
  // The facts are read from this very block, so the caller can build the directory entry from
  // them, or tell why the block was dropped.
  facts = ReadFacts(block);
  if (!facts.readable || facts.width > kMaxIconImageSide || facts.height > kMaxIconImageSide)
    return std::nullopt;
  // An 8-bit RGBA PNG is kept byte for byte; any other PNG is decoded to RGBA and re-encoded,
  // which makes it 32 bits.
  if (facts.png) {
    if (facts.pngHeader->Rgba8()) return std::vector<std::uint8_t>(block.begin(), block.end());
    DecodedPng png;
    if (!DecodePng(block, png)) return std::nullopt;
    facts.bits = 32;
    return PngBlock(FromPng(png));
  }
  std::vector<std::uint8_t> out(block.begin(), block.end());
  // The mask is all zero when maskHidesAlpha holds, so ORing in a bit for each pixel with alpha
  // below 128 makes it from the alpha. Colour row y and mask row y are the same picture row, as
  // both are stored bottom first. ReadFacts has already read this layout from the same bytes.
  if (facts.maskHidesAlpha) {
    const dib::IconLayout l = *dib::ReadIconLayout(out);
    const std::int64_t maskOffset = dib::MaskOffset(l.header, l.height);
    const std::int64_t maskStride = RowBytes(l.width);
    for (std::int64_t y = 0; y < l.height; ++y) {
      const std::uint8_t* row = out.data() + l.bitsOffset + y * l.stride;
      std::uint8_t* mask = out.data() + maskOffset + y * maskStride;
      for (std::int64_t x = 0; x < l.width; ++x) {
        if (MaskedOut(row[x * 4 + 3], kDefaultAlphaThreshold))
          mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  return out;
}

}  // namespace

// Rebuilds the file image by image in a fresh cFileIcon, which lays out the directory and blocks
// anew. When report is given, it receives one entry for each directory entry of an icon file.
std::vector<std::uint8_t> RepairIconFile(std::span<const std::uint8_t> bytes,
                                         std::vector<RepairedImage>* report) {
  const auto tell = [&](int image, bool kept, std::string why) {
    if (report) report->push_back({image, kept, std::move(why)});
  };
  cFileIcon icon;
  // A PNG picture under an icon's name becomes a one-image icon; an unreadable or oversized
  // picture leaves nothing to repair.
  if (IsPngBlock(bytes)) {
    ImageFacts facts;
    const auto block = RepairedBlock(bytes, facts);
    if (!block)
      throw IconRepairError("the PNG picture cannot be read, or is larger than 256 x 256 pixels");
    icon.AddImageBlock(static_cast<int>(facts.width), static_cast<int>(facts.height), facts.bits,
                       *block);
    return icon.IconFileBytes();
  }
  bytes::ByteReader r(bytes);
  const IconHeader header = ico::ReadHeader(r);
  const std::int32_t count = ico::StoredCount(header);
  if (!r.ok()) throw IconRepairError("there is no icon header to repair");
  const bool cursor = header.idType == ico::kCursorType;
  std::vector<ico::Hotspot> hotspots;
  const auto directoryEnd = static_cast<std::size_t>(ico::FirstBlockOffset(count));
  // A count below 1, or a directory running past the file's end, leaves no entry to read, so the
  // whole repair fails.
  if (count < 1 || directoryEnd > bytes.size())
    throw IconRepairError("its directory cannot be read");
  // A block named again can only give an image kept already (or refused already).
  std::set<std::pair<std::size_t, std::size_t>> tried;
  for (int k = 0; k < count; ++k) {
    const IconDirEntry e = *ico::ReadDirEntry(r);
    if (!InFile(e, directoryEnd, bytes.size())) {
      tell(k + 1, false, "its data lies outside the file");
      continue;
    }
    if (!tried.emplace(static_cast<std::size_t>(e.dwImageOffset),
                       static_cast<std::size_t>(e.dwBytesInRes))
             .second) {
      tell(k + 1, false, "it shares its data with an earlier image");
      continue;
    }
    ImageFacts facts;
    auto block = RepairedBlock(bytes.subspan(static_cast<std::size_t>(e.dwImageOffset),
                                             static_cast<std::size_t>(e.dwBytesInRes)),
                               facts);
    if (!block) {
      // RepairedBlock refuses only unreadable or oversized blocks, so a readable one here was too
      // large.
      tell(k + 1, false,
           facts.readable ? "it is larger than 256 pixels" : "its data cannot be read");
      continue;
    }
    try {
      // The hotspot is pushed only after AddImageBlock succeeds, so hotspots stays in step with
      // the icon's images.
      icon.AddImageBlock(static_cast<int>(facts.width), static_cast<int>(facts.height), facts.bits,
                         std::move(*block));
      // A hotspot outside its image is moved to the nearest pixel inside.
      const ico::Hotspot h = ico::HotspotOf(e);
      // A hotspot of 40,5 on a 32 x 32 image becomes 31,5.
      hotspots.push_back({static_cast<int>(std::min<std::int64_t>(h.x, facts.width - 1)),
                          static_cast<int>(std::min<std::int64_t>(h.y, facts.height - 1))});
      tell(k + 1, true, {});
    } catch (const ClassError&) {
      // A second image of the same size and depth: the first one stays.
      tell(k + 1, false, "an earlier image has its size and depth");
    }
  }
  // Throws when every entry was dropped. A cursor is written with its clamped hotspots, anything
  // else as an icon.
  if (icon.ImageCount() == 0) throw IconRepairError("none of its images can be read");
  return cursor ? CursorFileBytes(icon, hotspots) : icon.IconFileBytes();
}
