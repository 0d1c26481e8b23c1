#include "picture/gif_picture.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/bitmap_checks.h"

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<Source*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)),
                                 source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

struct CloseGif {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

[[noreturn]] void Fail(int code) {
  const char* reason = GifErrorString(code);
  throw std::runtime_error(std::string("giflib error: ") + (reason ? reason : "unknown error"));
}

void Check(GifFileType* gif, int result) {
  if (result == GIF_ERROR) Fail(gif->Error);
}

// The transparent colour a graphic control extension names, or -1.
int TransparentIndex(const GifByteType* block) {
  if (block == nullptr || block[0] < 4 || (block[1] & 1) == 0) return -1;
  return block[4];
}

// Reads to the first picture's descriptor; returns the transparent colour named before it.
int SkipToFirstPicture(GifFileType* gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    Check(gif, DGifGetRecordType(gif, &record));
    if (record == IMAGE_DESC_RECORD_TYPE) {
      Check(gif, DGifGetImageDesc(gif));
      return transparent;
    }
    if (record == TERMINATE_RECORD_TYPE) throw std::runtime_error("the file holds no picture");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    Check(gif, DGifGetExtension(gif, &code, &block));
    if (code == GRAPHICS_EXT_FUNC_CODE) transparent = TransparentIndex(block);
    while (block != nullptr) Check(gif, DGifGetExtensionNext(gif, &block));
  }
}

// Where the picture lands on the screen, as the established readers place it: a screen that
// says 0 takes the picture's extent; a picture that runs over the screen's edge is cut there,
// and one that starts beyond it is not shown.
struct Placement {
  int screenWidth, screenHeight;
  int left, top, width, height;  // the part of the picture that is shown; 0 x 0 for none
  bool Covers() const {
    return left == 0 && top == 0 && width == screenWidth && height == screenHeight;
  }
};

Placement Place(const GifFileType& gif) {
  const GifImageDesc& frame = gif.Image;
  if (frame.Width <= 0 || frame.Height <= 0) throw std::runtime_error("the picture has no size");
  Placement p{gif.SWidth, gif.SHeight, frame.Left, frame.Top, frame.Width, frame.Height};
  if (p.screenWidth <= 0) p.screenWidth = frame.Left + frame.Width;
  if (p.screenHeight <= 0) p.screenHeight = frame.Top + frame.Height;
  p.width = std::max(0, std::min(p.width, p.screenWidth - p.left));
  p.height = std::max(0, std::min(p.height, p.screenHeight - p.top));
  if (p.width == 0 || p.height == 0) p.width = p.height = 0;
  return p;
}

// The 256 colours an index may name: the picture's own table, else the screen's; an index past
// the table, or any index without one, is black.
struct Colours {
  Colour colour[256] = {};
  bool clear[256] = {};  // the transparent colour
};

Colours ColoursOf(const GifFileType& gif, int transparent) {
  Colours c;
  const ColorMapObject* map = gif.Image.ColorMap ? gif.Image.ColorMap : gif.SColorMap;
  const int count = map ? std::min(map->ColorCount, 256) : 0;
  for (int i = 0; i < count; ++i) {
    const GifColorType& e = map->Colors[i];
    c.colour[i] = RGB(e.Red, e.Green, e.Blue);
  }
  if (transparent >= 0) c.clear[transparent] = true;
  return c;
}

// What the screen shows around a picture that does not cover it: the transparent colour where
// there is one, else the screen's background colour, else black.
Colour ScreenColour(const GifFileType& gif, const Colours& colours, int transparent) {
  if (transparent >= 0) return colours.colour[transparent];
  const ColorMapObject* map = gif.SColorMap;
  if (map && gif.SBackGroundColor >= 0 && gif.SBackGroundColor < map->ColorCount) {
    const GifColorType& e = map->Colors[gif.SBackGroundColor];
    return RGB(e.Red, e.Green, e.Blue);
  }
  return RGB(0, 0, 0);
}

// The row order of an interlaced picture: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  return order;
}

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF", 3) == 0 &&
         (std::memcmp(bytes.data() + 3, "87a", 3) == 0 ||
          std::memcmp(bytes.data() + 3, "89a", 3) == 0);
}

Picture DecodeGifPicture(std::span<const std::uint8_t> bytes) {
  Source source{bytes};
  int error = 0;
  GifHandle gif(DGifOpen(&source, ReadBytes, &error));
  if (!gif) Fail(error);
  const int transparent = SkipToFirstPicture(gif.get());
  const Placement at = Place(*gif);
  if (OverPixelLimit({at.screenWidth, at.screenHeight}))
    throw std::runtime_error("the picture is too large");
  const Colours colours = ColoursOf(*gif, transparent);

  const bool covered = at.Covers();
  Surface surface(at.screenWidth, at.screenHeight,
                  covered ? RGB(0, 0, 0) : ScreenColour(*gif, colours, transparent));
  const auto screenWidth = static_cast<std::size_t>(at.screenWidth);
  std::vector<std::uint8_t> opacity;
  if (transparent >= 0 && !covered) opacity.assign(surface.Pixels().size(), 0);
  const auto makeOpacity = [&] {
    if (opacity.empty()) opacity.assign(surface.Pixels().size(), 255);
  };

  const GifImageDesc& frame = gif->Image;
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  for (const int y : RowOrder(frame.Height, frame.Interlace)) {
    Check(gif.get(), DGifGetLine(gif.get(), line.data(), frame.Width));
    if (y >= at.height) continue;
    const int row = at.top + y;
    Colour* out = surface.Row(row).data() + at.left;
    const std::size_t first = static_cast<std::size_t>(row) * screenWidth +
                              static_cast<std::size_t>(at.left);
    bool anyClear = false;
    for (int x = 0; x < at.width; ++x) {
      const GifPixelType index = line[static_cast<std::size_t>(x)];
      out[x] = colours.colour[index];
      anyClear |= colours.clear[index];
    }
    if (anyClear) makeOpacity();
    if (!opacity.empty())
      for (int x = 0; x < at.width; ++x)
        opacity[first + static_cast<std::size_t>(x)] =
            colours.clear[line[static_cast<std::size_t>(x)]] ? 0 : 255;
  }
  const int w = surface.Width(), h = surface.Height();
  return Picture::FromBitmap(std::move(surface), w, h, std::move(opacity));
}
