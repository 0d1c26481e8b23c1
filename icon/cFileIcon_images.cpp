// cFileIcon: the images of an icon — their properties, adding, removing, colour tables, cloning
// and filling an image from a drawing surface.
#include <algorithm>
#include <cstring>
#include <limits>

#include "icon/cFileIcon.h"
#include "icon/icon_detail.h"
#include "platform/error.h"

using namespace icon_detail;

namespace {

// Bit count of an image as its block declares it: the bitmap header, or the PNG header.
int BlockBitCount(std::span<const std::uint8_t> block) {
  if (IsPngBlock(block)) return PngBitCount(block);
  return ReadBitmapHeader(block).biBitCount;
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
  header_.idType = 1;
  for (std::size_t k = 0; k < directory_.size(); ++k) {
    // Compared without the overflow of ImageColourCount, so that an icon holding 32-bit images
    // can still take new ones.
    if (directory_[k].bWidth == nWidth && directory_[k].bHeight == nHeight &&
        ColourCountOf(BlockBitCount(blocks_[k])) == nColourCount) {
      throw ClassError(kErrorBase + 1049, ErrorSource("cFileIcon"), "Icon already exists.");
    }
  }
  if (nWidth < 0 || nWidth > 255 || nHeight < 0 || nHeight > 255) {
    throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  }
  if (directory_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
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
  const std::int64_t table = bits <= 8 ? (std::int64_t{1} << bits) : 0;
  const std::int64_t size =
      40 + 4 * table + nHeight * RowBytes(std::int64_t{nWidth} * bits) + nHeight * RowBytes(nWidth);

  std::int64_t offset = 22;
  if (!directory_.empty()) {
    offset = std::int64_t{directory_.back().dwImageOffset} + directory_.back().dwBytesInRes + 16;
  }
  for (auto& e : directory_) {
    e.dwImageOffset = static_cast<std::int32_t>(std::int64_t{e.dwImageOffset} + 16);
  }

  IconDirEntry entry;
  entry.bWidth = static_cast<std::uint8_t>(nWidth);
  entry.bHeight = static_cast<std::uint8_t>(nHeight);
  entry.bColorCount = colourByte;
  entry.wPlanes = 1;
  entry.wBitCount = bits;
  entry.dwBytesInRes = static_cast<std::int32_t>(size);
  entry.dwImageOffset = static_cast<std::int32_t>(offset);

  BitmapInfoHeader header;
  header.biWidth = nWidth;
  header.biHeight = 2 * nHeight;
  header.biBitCount = bits;
  std::vector<std::uint8_t> block = BitmapHeaderBytes(header);
  block.resize(static_cast<std::size_t>(size), 0);
  if (bits == 1) {
    // Black, then white (blue, green, red, reserved).
    block[44] = block[45] = block[46] = 0xFF;
  }
  directory_.push_back(entry);
  blocks_.push_back(std::move(block));
  header_.idCount = static_cast<std::int16_t>(directory_.size());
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

// Bytes of the colour table that GetPalette and SetPalette copy: 2^b entries for the directory's
// bit count b up to 8 (b = 0 copies one entry), none above.
std::size_t PaletteBytes(const IconDirEntry& entry) {
  if (entry.wBitCount > 8) return 0;
  return std::size_t{4} << entry.wBitCount;
}

}  // namespace

void cFileIcon::GetPalette(std::int32_t nIndex, std::span<std::uint8_t> lPtrMem) const {
  const std::size_t k = CheckIndex(nIndex);
  const std::size_t bytes = PaletteBytes(directory_[k]);
  if (bytes == 0) return;
  // Neither the caller's buffer nor the block may be shorter than the table.
  if (lPtrMem.size() < bytes || blocks_[k].size() < 40 + bytes) {
    throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cFileIcon");
  }
  std::memcpy(lPtrMem.data(), blocks_[k].data() + 40, bytes);
}

void cFileIcon::SetPalette(std::int32_t nIndex, std::span<const std::uint8_t> lPtrMem) {
  const std::size_t k = CheckIndex(nIndex);
  const std::size_t bytes = PaletteBytes(directory_[k]);
  if (bytes == 0) return;
  if (lPtrMem.size() < bytes || blocks_[k].size() < 40 + bytes) {
    throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cFileIcon");
  }
  std::memcpy(blocks_[k].data() + 40, lPtrMem.data(), bytes);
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

struct TableColour {
  int r, g, b;
};

// Finds the colour-table index for each colour, remembering the last answer (pictures repeat
// colours in runs).
class NearestEntry {
 public:
  explicit NearestEntry(std::vector<TableColour> table) : table_(std::move(table)) {}
  std::uint32_t operator()(Colour c) {
    if (c == lastColour_ && haveLast_) return lastIndex_;
    const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    std::uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < table_.size(); ++i) {
      const int dr = r - table_[i].r, dg = g - table_[i].g, db = b - table_[i].b;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {  // strict: the lowest index keeps a tie
        bestDistance = distance;
        best = static_cast<std::uint32_t>(i);
        if (distance == 0) break;
      }
    }
    haveLast_ = true;
    lastColour_ = c;
    lastIndex_ = best;
    return best;
  }

 private:
  std::vector<TableColour> table_;
  bool haveLast_ = false;
  Colour lastColour_ = 0;
  std::uint32_t lastIndex_ = 0;
};

}  // namespace

void cFileIcon::SetIconFromBitmap(const Surface& lHDC, std::int32_t nIndex, std::int32_t x,
                                  std::int32_t y, bool /*bSetMaskUsingTransparentColour*/,
                                  std::int32_t lTransparentColour, const Surface* lMaskHDC) {
  const std::size_t k = CheckIndex(nIndex);
  std::vector<std::uint8_t>& block = blocks_[k];
  const BitmapInfoHeader header = ReadBitmapHeader(block);
  const std::int64_t w = header.biWidth;
  const std::int64_t h = header.biHeight / 2;
  if (w <= 0 || h <= 0 || block.size() < 40) return;
  const auto blockSize = static_cast<std::int64_t>(block.size());
  // The picture is taken from the source's pixels, so w x h cannot exceed what the block holds
  // once the sizes below are checked; guard the work arrays against absurd headers first.
  if (w * h > blockSize * 8) return;

  // 1. The transparent colour: given, or the source's top-left pixel (-1 matches nothing).
  const std::int64_t transparent =
      lTransparentColour == -1 ? std::int64_t{lHDC.Point(x, y)} : std::int64_t{lTransparentColour};

  // 2.-3. Mask and blackened colour picture. Pixels outside the source surface stay as a fresh
  // work bitmap has them: black and, in the mask, transparent.
  const auto count = static_cast<std::size_t>(w * h);
  std::vector<std::uint8_t> clear(count, 1);
  std::vector<Colour> colour(count, 0);
  const Colour maskBack = lMaskHDC != nullptr ? lMaskHDC->BackColour() : 0;
  for (std::int64_t row = 0; row < h; ++row) {
    for (std::int64_t col = 0; col < w; ++col) {
      const std::size_t at = static_cast<std::size_t>(row * w + col);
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
      clear[at] = isClear ? 1 : 0;
      if (!isClear && pixel != -1) colour[at] = static_cast<Colour>(pixel);
    }
  }

  // 4.-5. Colour bits in the image's own format, through its current colour table.
  const std::int64_t planes = header.biPlanes;
  const int bits = header.biBitCount;
  const std::int64_t stride = RowBytes(planes * w * bits);
  const std::int64_t bitsOffset = BitsOffset(header);
  const bool formatKnown =
      planes == 1 && header.biCompression == 0 &&
      (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const std::int64_t tableCount = ColourTableCount(header);
  if (formatKnown && Fits(40, tableCount, 4, blockSize) && Fits(bitsOffset, h, stride, blockSize)) {
    std::vector<TableColour> table;
    if (bits <= 8) {
      const std::int64_t usable = std::min<std::int64_t>(tableCount, std::int64_t{1} << bits);
      for (std::int64_t i = 0; i < usable; ++i) {
        const std::size_t at = static_cast<std::size_t>(40 + 4 * i);
        table.push_back({block[at + 2], block[at + 1], block[at]});
      }
    }
    // Nearest table entry by squared RGB distance, lowest index on a tie; no dithering.
    NearestEntry nearest(std::move(table));
    for (std::int64_t row = 0; row < h; ++row) {
      // Stored bottom row first.
      std::uint8_t* out = block.data() + bitsOffset + (h - 1 - row) * stride;
      std::fill(out, out + stride, 0);
      for (std::int64_t col = 0; col < w; ++col) {
        const Colour c = colour[static_cast<std::size_t>(row * w + col)];
        switch (bits) {
          case 24:
          case 32: {
            std::uint8_t* p = out + col * (bits / 8);
            p[0] = BlueOf(c);
            p[1] = GreenOf(c);
            p[2] = RedOf(c);
            // Readers of 32-bit images take transparency from alpha: it must agree with the mask.
            if (bits == 32) p[3] = clear[static_cast<std::size_t>(row * w + col)] ? 0 : 0xFF;
            break;
          }
          case 16: {
            const auto v = static_cast<std::uint16_t>(((RedOf(c) >> 3) << 10) |
                                                      ((GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3));
            out[col * 2] = static_cast<std::uint8_t>(v & 0xFF);
            out[col * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            break;
          }
          default: {
            const std::uint32_t index = nearest(c);
            const std::int64_t bit = col * bits;
            const int shift = 8 - bits - static_cast<int>(bit % 8);
            out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (index << shift));
            break;
          }
        }
      }
    }
  }

  // 6. The mask: 1 = transparent, leftmost pixel in the top bit, bottom row first, located by
  // the directory's height byte.
  const std::int64_t maskStride = RowBytes(w);
  const std::int64_t maskOffset = bitsOffset + std::int64_t{directory_[k].bHeight} * stride;
  if (Fits(maskOffset, h, maskStride, blockSize)) {
    for (std::int64_t row = 0; row < h; ++row) {
      std::uint8_t* out = block.data() + maskOffset + (h - 1 - row) * maskStride;
      std::fill(out, out + maskStride, 0);
      for (std::int64_t col = 0; col < w; ++col) {
        if (clear[static_cast<std::size_t>(row * w + col)] != 0) {
          out[col / 8] = static_cast<std::uint8_t>(out[col / 8] | (0x80 >> (col % 8)));
        }
      }
    }
  }
}
