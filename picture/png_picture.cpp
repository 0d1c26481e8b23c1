#include "picture/png_picture.h"

#include <png.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "icon/png_data.h"
#include "icon/png_direct.h"
#include "picture/bitmap_checks.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "8-bit rows are decoded into the surface's words as they lie in memory");

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng inflates the data after the last row to its very end, looking for the end of the
// stream: a few kilobytes of compressed zeros there keep it busy for seconds. Once the last row
// is asked for, reading stops this far past what the decoder had read by then; data that goes on
// further is measured before the picture is decoded again without the stop.
constexpr std::size_t kReadPastLastRow = 64 * 1024;

struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool guardLastRow = false;       // whether reading stops a little past the last row
  std::size_t stopAt = SIZE_MAX;  // reading past here ends the decode
  bool stopped = false;
  std::string error;
  Surface surface;
  std::vector<std::uint8_t> alpha;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
  if (d->pos + count > d->stopAt) {
    d->stopped = true;
    png_error(png, "the data goes on past the last row");
  }
  // The words Qt's reader uses for a file cut short, so the message is the same either way.
  if (count > d->bytes.size() - d->pos) png_error(png, "Read Error");
  std::memcpy(out, d->bytes.data() + d->pos, count);
  d->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
  if (d->error.empty()) d->error = message;
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Rows of RGBA in the surface's own storage into our colours and opacities. The opacities are
// kept only once a pixel is not opaque.
void FinishRows(PngDecode& d, int first, int count) {
  const auto width = static_cast<std::size_t>(d.surface.Width());
  for (int y = first; y < first + count; ++y) {
    Colour* row = d.surface.Row(y).data();
    const std::size_t at = static_cast<std::size_t>(y) * width;
    std::uint32_t opaque = 0xFF000000u;
    for (std::size_t x = 0; x < width; ++x) opaque &= row[x];
    if (opaque != 0xFF000000u && d.alpha.empty()) d.alpha.assign(d.surface.Pixels().size(), 255);
    // RGBA bytes read as a little-endian word are 0xAABBGGRR: the colour is the low three.
    if (!d.alpha.empty())
      for (std::size_t x = 0; x < width; ++x)
        d.alpha[at + x] = static_cast<std::uint8_t>(row[x] >> 24);
    for (std::size_t x = 0; x < width; ++x) row[x] &= 0x00FFFFFFu;
  }
}

// libpng reports errors by longjmp back into this frame, so it keeps no locals of its own that
// need destroying; everything lives in `d`.
bool RunDecode(PngDecode& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &d, ReadBytes);
  png_set_user_limits(d.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(d.png, d.info);
  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  if (OverPixelLimit({width, height})) png_error(d.png, "the picture is too large");
  // Whatever the stored kind, 8-bit RGBA without gamma or colour management, as Qt's reader
  // gives it: 16-bit samples are rounded to the nearest 8-bit value (v * 255 / 65535), as Qt
  // rounds them, while libpng reads each row.
  png_set_expand(d.png);
  png_set_scale_16(d.png);
  png_set_gray_to_rgb(d.png);
  png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != std::size_t{width} * 4)
    png_error(d.png, "unexpected row size");
  d.surface = Surface(static_cast<int>(width), static_cast<int>(height));
  const auto rowAt = [&](png_uint_32 y) {
    return reinterpret_cast<png_bytep>(d.surface.Row(static_cast<int>(y)).data());
  };
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (d.guardLastRow && pass == passes - 1 && y == height - 1)
        d.stopAt = d.pos + kReadPastLastRow + std::size_t{width} * 4;
      png_read_row(d.png, rowAt(y), nullptr);
      // Rows are finished as they come while they are still in the cache; interlaced ones once
      // every pass has filled them.
      if (passes == 1) FinishRows(d, static_cast<int>(y), 1);
    }
  }
  if (passes > 1) FinishRows(d, 0, static_cast<int>(height));
  // The pixels are complete and the data inflated. The chunks after them are read through to
  // the end all the same, so a file cut short there is refused as every reader would refuse it.
  d.stopAt = SIZE_MAX;
  png_read_end(d.png, nullptr);
  return true;
}

// One decode; `stopPastLastRow` guards the reading after the last row (see above).
bool Decode(std::span<const std::uint8_t> bytes, bool stopPastLastRow, PngDecode& d) {
  d.bytes = bytes;
  d.guardLastRow = stopPastLastRow;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
  if (d.png == nullptr) throw std::runtime_error("cannot start the PNG decoder");
  d.info = png_create_info_struct(d.png);
  const bool ok = d.info != nullptr && RunDecode(d);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  return ok;
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

Picture DecodePngPicture(std::span<const std::uint8_t> bytes) {
  if (!PngDataCanFillItsRows(bytes))
    throw PngDataMismatch("its picture data are far too short for the size it says it has");
  PngDecode first;
  // The common kind decodes directly, several times faster; libpng takes the rest, and anything
  // the direct decoder finds amiss, and reports what is wrong.
  const bool direct = DecodeDirectPng(bytes, [&first](std::uint32_t w, std::uint32_t h) {
    if (OverPixelLimit({w, h})) return static_cast<std::uint8_t*>(nullptr);
    first.surface = Surface(static_cast<int>(w), static_cast<int>(h));
    return reinterpret_cast<std::uint8_t*>(first.surface.Pixels().data());
  });
  if (direct) {
    FinishRows(first, 0, first.surface.Height());
  } else if (first = PngDecode{}; !Decode(bytes, true, first)) {
    if (!first.stopped) throw std::runtime_error("libpng error: " + first.error);
    // The data goes on past the last row: a little is read as any reader would, far too much is
    // refused.
    if (!PngDataFitsItsRows(bytes))
      throw PngDataMismatch("its picture data inflates to far more than its rows hold");
    PngDecode again;
    if (!Decode(bytes, false, again)) throw std::runtime_error("libpng error: " + again.error);
    first = std::move(again);
  }
  const int w = first.surface.Width(), h = first.surface.Height();
  return Picture::FromBitmap(std::move(first.surface), w, h, std::move(first.alpha));
}
