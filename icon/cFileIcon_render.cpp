// cFileIcon: decoding stored images into pictures — colour bits and mask — and drawing them.
#include <algorithm>
#include <optional>

#include "icon/cFileIcon.h"
#include "icon/icon_detail.h"

using namespace icon_detail;

namespace {

constexpr Colour kWhite = RGB(255, 255, 255);
constexpr Colour kBlack = RGB(0, 0, 0);

// The rendered size: the directory's width and height bytes, or, where a byte is 0 (the 256
// pixels of large images), the stored bitmap's own.
void RenderSize(const IconDirEntry& e, const dib::IconLayout& l, std::int64_t& w, std::int64_t& h) {
  w = ico::ImageSide(e.bWidth, l.width);
  h = ico::ImageSide(e.bHeight, l.height);
}

// The colour bits; with `opacity`, also a 32-bit image's alpha byte per pixel (left empty for
// other images, whose transparency is the mask's).
Surface DecodeColour(const IconDirEntry& e, std::span<const std::uint8_t> block,
                     std::vector<std::uint8_t>* opacity = nullptr) {
  const std::optional<dib::IconLayout> layout = dib::ReadIconLayout(block);
  if (!layout) return {};
  const dib::IconLayout& l = *layout;
  const auto size = static_cast<std::int64_t>(block.size());
  if (!dib::Fits(l.bitsOffset, l.height, l.stride, size)) return {};
  std::int64_t w = 0, h = 0;
  RenderSize(e, l, w, h);
  Surface out(static_cast<int>(w), static_cast<int>(h), kBlack);
  // The top byte of a 32-bit pixel is alpha unless a colour's bit field claims it.
  const bool alpha =
      opacity && l.bits == 32 && ((l.masks[0] | l.masks[1] | l.masks[2]) & 0xFF000000U) == 0;
  if (alpha) opacity->assign(static_cast<std::size_t>(w * h), 0);
  const std::int64_t cols = std::min(w, l.width);
  const dib::BitField channels[3] = {dib::BitField::From(l.masks[0]),
                                     dib::BitField::From(l.masks[1]),
                                     dib::BitField::From(l.masks[2])};
  auto fromTable = [&](std::uint32_t index) -> Colour {
    if (index >= l.tableCount) return kBlack;
    const std::size_t at = static_cast<std::size_t>(l.tableOffset + 4 * std::int64_t{index});
    return RGB(block[at + 2], block[at + 1], block[at]);
  };
  // The picture is drawn from the bitmap's bottom-left corner, as the bottom-up rows lie.
  for (std::int64_t row = 0; row < h; ++row) {
    const std::int64_t stored = h - 1 - row;
    if (stored >= l.height) continue;
    const std::uint8_t* in = block.data() + l.bitsOffset + stored * l.stride;
    auto line = out.Row(static_cast<int>(row));
    for (std::int64_t col = 0; col < cols; ++col) {
      Colour c = kBlack;
      switch (l.bits) {
        case 24: {
          const std::uint8_t* p = in + col * 3;
          c = RGB(p[2], p[1], p[0]);
          break;
        }
        case 16:
        case 32: {
          const std::uint8_t* p = in + col * (l.bits / 8);
          std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
          if (l.bits == 32) v |= (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
          c = RGB(channels[0].Scale(v), channels[1].Scale(v), channels[2].Scale(v));
          if (alpha) (*opacity)[static_cast<std::size_t>(row * w + col)] = p[3];
          break;
        }
        default: {
          const std::int64_t bit = col * l.bits;
          const int shift = 8 - l.bits - static_cast<int>(bit % 8);
          const std::uint32_t index = (in[bit / 8] >> shift) & ((1U << l.bits) - 1U);
          c = fromTable(index);
          break;
        }
      }
      line[static_cast<std::size_t>(col)] = c;
    }
  }
  return out;
}

Surface DecodeMask(const IconDirEntry& e, std::span<const std::uint8_t> block) {
  const std::optional<dib::IconLayout> layout = dib::ReadIconLayout(block);
  if (!layout) return {};
  const dib::IconLayout& l = *layout;
  // The mask follows as many colour rows as the directory's height byte says.
  const std::int64_t colourRows = ico::ImageSide(e.bHeight, l.height);
  const std::int64_t maskOffset = dib::MaskOffset(l.header, colourRows);
  const std::int64_t maskStride = RowBytes(l.width);
  const auto size = static_cast<std::int64_t>(block.size());
  const bool haveMask = dib::Fits(maskOffset, l.height, maskStride, size);
  // Some writers leave the mask out of 32-bit images and rely on the alpha channel alone; there
  // alpha 0 is transparent.
  const bool fromAlpha = !haveMask && l.bits == 32 && l.masks[2] == 0xFF &&
                         l.masks[0] == 0xFF0000 &&
                         dib::Fits(l.bitsOffset, l.height, l.stride, size);
  if (!haveMask && !fromAlpha) return {};
  std::int64_t w = 0, h = 0;
  RenderSize(e, l, w, h);
  Surface out(static_cast<int>(w), static_cast<int>(h), kBlack);
  const std::int64_t cols = std::min(w, l.width);
  for (std::int64_t row = 0; row < h; ++row) {
    const std::int64_t stored = h - 1 - row;
    if (stored >= l.height) continue;
    auto line = out.Row(static_cast<int>(row));
    if (fromAlpha) {
      const std::uint8_t* in = block.data() + l.bitsOffset + stored * l.stride;
      for (std::int64_t col = 0; col < cols; ++col) {
        line[static_cast<std::size_t>(col)] = in[col * 4 + 3] == 0 ? kWhite : kBlack;
      }
      continue;
    }
    const std::uint8_t* in = block.data() + maskOffset + stored * maskStride;
    for (std::int64_t col = 0; col < cols; ++col) {
      const bool clear = ((in[col / 8] >> (7 - col % 8)) & 1) != 0;
      line[static_cast<std::size_t>(col)] = clear ? kWhite : kBlack;
    }
  }
  return out;
}

// A PNG block: the colour is its pixels, the mask transparent where its alpha is 0.
Surface DecodePngImage(std::span<const std::uint8_t> block, bool mask) {
  DecodedPng png;
  if (!DecodePng(block, png)) return {};
  Surface out(png.width, png.height, kBlack);
  for (int row = 0; row < png.height; ++row) {
    auto line = out.Row(row);
    const std::uint8_t* in = png.rgba.data() + static_cast<std::size_t>(row) * png.width * 4;
    for (int col = 0; col < png.width; ++col, in += 4) {
      line[static_cast<std::size_t>(col)] =
          mask ? (in[3] == 0 ? kWhite : kBlack) : RGB(in[0], in[1], in[2]);
    }
  }
  return out;
}

}  // namespace

Surface cFileIcon::ImageBitmap(std::int32_t nIndex, std::int32_t eType) const {
  const std::size_t k = CheckIndex(nIndex);
  const std::span<const std::uint8_t> block = blocks_[k];
  if (IsPngBlock(block)) return DecodePngImage(block, eType != 0);
  return eType == 0 ? DecodeColour(directory_[k], block) : DecodeMask(directory_[k], block);
}

std::vector<std::uint8_t> cFileIcon::ImageOpacity(std::int32_t nIndex) const {
  const std::size_t k = CheckIndex(nIndex);
  const std::span<const std::uint8_t> block = blocks_[k];
  std::vector<std::uint8_t> opacity;
  if (IsPngBlock(block)) {
    DecodedPng png;
    if (!DecodePng(block, png)) return {};
    opacity.resize(png.rgba.size() / 4);
    for (std::size_t i = 0; i < opacity.size(); ++i) opacity[i] = png.rgba[4 * i + 3];
  } else {
    DecodeColour(directory_[k], block, &opacity);
  }
  // Writers that leave the alpha bytes at 0 throughout do not use them; the mask holds the
  // transparency then.
  if (std::all_of(opacity.begin(), opacity.end(), [](std::uint8_t a) { return a == 0; }))
    opacity.clear();
  return opacity;
}

void cFileIcon::BuildImageBitmap(Surface& lHDC, std::int32_t nIndex, std::int32_t eType,
                                 std::int32_t x, std::int32_t y, std::int32_t lWidth,
                                 std::int32_t lheight, std::uint32_t eRasterOp) const {
  const Surface bitmap = ImageBitmap(nIndex, eType);
  if (bitmap.Empty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  if (lWidth == 0 && lheight == 0) {
    lHDC.BitBlt(x, y, w, h, bitmap, 0, 0, eRasterOp);
  } else {
    lHDC.StretchBlt(x, y, lWidth != 0 ? lWidth : w, lheight != 0 ? lheight : h, bitmap, 0, 0, w, h,
                    eRasterOp);
  }
}

void cFileIcon::DrawIconImage(Surface& lHDC, std::int32_t nIndex, std::int32_t eType,
                              std::int32_t x, std::int32_t y, std::int32_t lWidth,
                              std::int32_t lheight, std::uint32_t eRasterOp) const {
  BuildImageBitmap(lHDC, nIndex, eType, x, y, lWidth, lheight, eRasterOp);
}

IconPtr cFileIcon::IconHandle(const Surface& /*lHDC*/, std::int32_t nIndex) const {
  Surface colour = ImageBitmap(nIndex, 0);
  Surface mask = ImageBitmap(nIndex, 1);
  // Like the platform, no icon without both bitmaps.
  if (colour.Empty() || mask.Empty()) return nullptr;
  auto icon = std::make_unique<Icon>();
  icon->colour = std::move(colour);
  icon->mask = std::move(mask);
  return icon;
}

Picture cFileIcon::IconPicture(const Surface& lHDC, std::int32_t nIndex) const {
  IconPtr icon = IconHandle(lHDC, nIndex);
  if (!icon) return {};
  return Picture::FromIcon(std::move(*icon));
}
