// cFileIcon: the images of an icon — their properties, adding, removing, colour tables, cloning
// and filling an image from a drawing surface.
#include <algorithm>
#include <cstring>

#include "icon/cFileIcon.h"
#include "icon/icon_blocks.h"
#include "icon/icon_detail.h"
#include "platform/error.h"
#include "platform/nearest_colour.h"

using namespace icon_detail;

namespace {

// Bit count of an image as its block declares it: the bitmap header, or the PNG header.
int BlockBitCount(std::span<const std::uint8_t> block) {
  if (IsPngBlock(block)) return PngBitCount(block);
  return dib::ReadInfoHeader(block).biBitCount;
}

// 2^bits without the overflow check, for comparisons; -1 where it would not fit.
std::int64_t ColourCountOf(int bits) { return bits < 62 ? (std::int64_t{1} << bits) : -1; }

}  // namespace

std::int32_t cFileIcon::ImageCount() const { return header_.idCount; }

std::int32_t cFileIcon::ImageWidth(std::int32_t nIndex) const {
  return directory_[CheckIndex(nIndex)].bWidth;
}

std::int32_t cFileIcon::ImageHeight(std::int32_t nIndex) const {
  return directory_[CheckIndex(nIndex)].bHeight;
}

std::int32_t cFileIcon::ImageSize(std::int32_t nIndex) const {
  return directory_[CheckIndex(nIndex)].dwBytesInRes;
}

std::int32_t cFileIcon::ImageColourCount(std::int32_t nIndex) const {
  const int bits = BlockBitCount(blocks_[CheckIndex(nIndex)]);
  if (bits >= 31) throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  return std::int32_t{1} << bits;
}

void cFileIcon::AddImage(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nColourCount) {
  header_.idType = ico::kIconType;
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    // Compared without the overflow of ImageColourCount, so that an icon holding 32-bit images
    // can still take new ones.
    if (directory_[k].bWidth == nWidth && directory_[k].bHeight == nHeight &&
        ColourCountOf(BlockBitCount(blocks_[k])) == nColourCount) {
      throw ClassError(kErrorBase + 1049, ErrorSource("cFileIcon"), "Icon already exists.");
    }
  }
  if (nWidth < 0 || nWidth > kMaxImageSide || nHeight < 0 || nHeight > kMaxImageSide) {
    throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  }

  std::uint16_t bits = 24;
  std::uint8_t colourByte = 0;
  switch (nColourCount) {
    case 2:
      bits = 1, colourByte = 2;
      break;
    case 16:
      bits = 4, colourByte = 16;
      break;
    case 256:
      bits = 8;
      break;
    default:
      break;
  }
  std::vector<std::uint8_t> block = BlankBitmapBlock(nWidth, nHeight, bits);
  if (bits == 1) {
    // Black, then white (blue, green, red, reserved).
    std::uint8_t* white = block.data() + dib::kInfoHeader + 4;
    white[0] = white[1] = white[2] = 0xFF;
  }
  IconDirEntry entry;
  entry.bWidth = static_cast<std::uint8_t>(nWidth);
  entry.bHeight = static_cast<std::uint8_t>(nHeight);
  entry.bColorCount = colourByte;
  entry.wPlanes = 1;
  entry.wBitCount = bits;
  AppendImage(entry, std::move(block));
}

void cFileIcon::RemoveImage(std::int32_t nIndex) {
  if (directory_.size() <= 1) {
    directory_.clear();
    blocks_.clear();
    header_.idCount = 0;
    return;
  }
  const std::size_t k = CheckIndex(nIndex);
  const std::int64_t removed = directory_[k].dwBytesInRes;
  directory_.erase(directory_.begin() + static_cast<std::ptrdiff_t>(k));
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(k));
  for (std::size_t i = 0; i < directory_.size(); ++i) {
    std::int64_t offset = std::int64_t{directory_[i].dwImageOffset} - 16;
    if (i >= k) offset -= removed;
    directory_[i].dwImageOffset = static_cast<std::int32_t>(offset);
  }
  header_.idCount = static_cast<std::int16_t>(directory_.size());
}

namespace {

// Where GetPalette and SetPalette copy: the colour table of the block, after its own header, and
// as many bytes as the directory's bit count gives it.
struct PaletteSpan {
  std::size_t offset = 0;
  std::size_t bytes = 0;
};
PaletteSpan PaletteIn(const IconDirEntry& entry, std::span<const std::uint8_t> block) {
  return {static_cast<std::size_t>(dib::TableOffset(dib::ReadInfoHeader(block))),
          static_cast<std::size_t>(4 * dib::PaletteCopyEntries(entry.wBitCount))};
}

}  // namespace

void cFileIcon::GetPalette(std::int32_t nIndex, std::span<std::uint8_t> lPtrMem) const {
  const std::size_t k = CheckIndex(nIndex);
  const PaletteSpan table = PaletteIn(directory_[k], blocks_[k]);
  if (table.bytes == 0) return;
  // Neither the caller's buffer nor the block may be shorter than the table.
  if (lPtrMem.size() < table.bytes || !dib::Fits(table.offset, 1, table.bytes, blocks_[k].size())) {
    throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cFileIcon");
  }
  std::memcpy(lPtrMem.data(), blocks_[k].data() + table.offset, table.bytes);
}

void cFileIcon::SetPalette(std::int32_t nIndex, std::span<const std::uint8_t> lPtrMem) {
  const std::size_t k = CheckIndex(nIndex);
  const PaletteSpan table = PaletteIn(directory_[k], blocks_[k]);
  if (table.bytes == 0) return;
  if (lPtrMem.size() < table.bytes || !dib::Fits(table.offset, 1, table.bytes, blocks_[k].size())) {
    throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cFileIcon");
  }
  std::memcpy(blocks_[k].data() + table.offset, lPtrMem.data(), table.bytes);
}

void cFileIcon::CloneTo(cFileIcon& cThis) const {
  if (&cThis != this) cThis.CloneFrom(*this);
}

void cFileIcon::CloneFrom(const cFileIcon& source) {
  fileName_ = source.fileName_;
  resourceId_ = source.resourceId_;
  header_ = source.header_;
  directory_ = source.directory_;
  blocks_ = source.blocks_;
}

// --- bitmap import -------------------------------------------------------------------------------

namespace {

// The w x h area of the source that an image takes (steps 1 to 3 of the import): which pixels
// are transparent, and the colours with those pixels blackened. Pixels outside the source
// surface stay as a fresh work bitmap has them: black and, in the mask, transparent.
struct SourceArea {
  std::int64_t w = 0, h = 0;
  std::vector<std::uint8_t> clear;  // 1 where transparent, top row first
  std::vector<Colour> colour;
  std::size_t At(std::int64_t row, std::int64_t col) const {
    return static_cast<std::size_t>(row * w + col);
  }
};

SourceArea ReadSourceArea(const Surface& lHDC, std::int64_t w, std::int64_t h, std::int32_t x,
                          std::int32_t y, std::int32_t lTransparentColour,
                          const Surface* lMaskHDC) {
  // The transparent colour: given, or the source's top-left pixel (-1 matches nothing).
  const std::int64_t transparent =
      lTransparentColour == -1 ? std::int64_t{lHDC.Point(x, y)} : std::int64_t{lTransparentColour};
  SourceArea area;
  area.w = w;
  area.h = h;
  area.clear.assign(static_cast<std::size_t>(w * h), 1);
  area.colour.assign(static_cast<std::size_t>(w * h), 0);
  const Colour maskBack = lMaskHDC != nullptr ? lMaskHDC->BackColour() : 0;
  for (std::int64_t row = 0; row < h; ++row) {
    for (std::int64_t col = 0; col < w; ++col) {
      const int sx = static_cast<int>(std::clamp<std::int64_t>(x + col, -1, INT32_MAX));
      const int sy = static_cast<int>(std::clamp<std::int64_t>(y + row, -1, INT32_MAX));
      const std::int32_t pixel = lHDC.Point(sx, sy);
      bool isClear = true;
      if (lMaskHDC != nullptr) {
        const std::int32_t m = lMaskHDC->Point(sx, sy);
        isClear = !(m != -1 && static_cast<Colour>(m) == maskBack);
      } else if (pixel != -1) {
        isClear = std::int64_t{pixel} == transparent;
      }
      area.clear[area.At(row, col)] = isClear ? 1 : 0;
      if (!isClear && pixel != -1) area.colour[area.At(row, col)] = static_cast<Colour>(pixel);
    }
  }
  return area;
}

// One pixel into a row of colour bits in the image's own format.
void PutPixel(const BlockRows& rows, std::uint8_t* out, std::int64_t col, Colour c, bool clear,
              NearestColour& nearest) {
  const int bits = rows.Bits();
  switch (bits) {
    case 24:
    case 32: {
      std::uint8_t* p = out + col * (bits / 8);
      p[0] = BlueOf(c);
      p[1] = GreenOf(c);
      p[2] = RedOf(c);
      // Readers of 32-bit images take transparency from alpha: it must agree with the mask.
      if (bits == 32) p[3] = clear ? 0 : 0xFF;
      break;
    }
    case 16: {
      const auto v = static_cast<std::uint16_t>(((RedOf(c) >> 3) << 10) | ((GreenOf(c) >> 3) << 5) |
                                                (BlueOf(c) >> 3));
      out[col * 2] = static_cast<std::uint8_t>(v & 0xFF);
      out[col * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    default:
      rows.PutIndex(out, col, nearest(c));
      break;
  }
}

// Steps 4 and 5: the colours in the image's own format, through its current colour table, as
// every row of its colour bits. Formats this class does not write, and blocks too short for
// their table or bits, are left as they are.
void WriteColourBits(std::vector<std::uint8_t>& block, const BitmapInfoHeader& header,
                     const BlockRows& rows, const SourceArea& area) {
  const int bits = header.biBitCount;
  const bool formatKnown =
      header.biPlanes == 1 && header.biCompression == dib::kRgb &&
      (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const auto blockSize = static_cast<std::int64_t>(block.size());
  const std::int64_t tableOffset = dib::TableOffset(header);
  const std::int64_t tableCount = ColourTableCount(header);
  if (!formatKnown || !dib::Fits(tableOffset, tableCount, 4, blockSize) || !rows.ColourFits())
    return;
  std::vector<Colour> table;
  if (bits <= 8) {
    const std::int64_t usable = std::min<std::int64_t>(tableCount, std::int64_t{1} << bits);
    for (std::int64_t i = 0; i < usable; ++i) {
      const auto at = static_cast<std::size_t>(tableOffset + 4 * i);
      table.push_back(RGB(block[at + 2], block[at + 1], block[at]));
    }
  }
  // Nearest table entry by squared RGB distance, lowest index on a tie; no dithering.
  NearestColour nearest(table);
  const std::int64_t stride = RowBytes(area.w * bits);
  for (std::int64_t row = 0; row < area.h; ++row) {
    std::uint8_t* out = rows.ColourRow(row);
    std::fill(out, out + stride, 0);
    for (std::int64_t col = 0; col < area.w; ++col) {
      PutPixel(rows, out, col, area.colour[area.At(row, col)], area.clear[area.At(row, col)] != 0,
               nearest);
    }
  }
}

}  // namespace

void cFileIcon::SetIconFromBitmap(const Surface& lHDC, std::int32_t nIndex, std::int32_t x,
                                  std::int32_t y, bool /*bSetMaskUsingTransparentColour*/,
                                  std::int32_t lTransparentColour, const Surface* lMaskHDC) {
  const std::size_t k = CheckIndex(nIndex);
  std::vector<std::uint8_t>& block = blocks_[k];
  const BitmapInfoHeader header = dib::ReadInfoHeader(block);
  const std::int64_t w = header.biWidth;
  const std::int64_t h = header.biHeight / 2;
  if (w <= 0 || h <= 0 || block.size() < dib::kInfoHeader) return;
  // The picture is taken from the source's pixels, so w x h cannot exceed what the block holds
  // once the sizes are checked; guard the work arrays against absurd headers first.
  if (w * h > static_cast<std::int64_t>(block.size()) * 8) return;

  const SourceArea area = ReadSourceArea(lHDC, w, h, x, y, lTransparentColour, lMaskHDC);
  // The mask follows as many colour rows as the directory's height byte says; a 0 there (256
  // pixels) stands for the block's own height.
  const BlockRows rows(block, w, h, header.biBitCount, BitsOffset(header),
                       dib::MaskOffset(header, ico::ImageSide(directory_[k].bHeight, h)));
  WriteColourBits(block, header, rows, area);
  // Step 6: the mask, 1 = transparent.
  rows.WriteMask(
      [&](std::int64_t col, std::int64_t row) { return area.clear[area.At(row, col)] != 0; });
}
