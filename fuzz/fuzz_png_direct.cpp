// Arbitrary bytes through the direct PNG decoder: it refuses cleanly or decodes, and what it
// decodes is what libpng reads from the same bytes, pixel for pixel.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "icon/png_direct.h"

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

void Read(png_structp png, png_bytep out, png_size_t count) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (count > s->bytes.size() - s->pos) png_error(png, "cut short");
  std::memcpy(out, s->bytes.data() + s->pos, count);
  s->pos += count;
}
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct Libpng {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Source source;
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> rgba;
};

// As the program's own libpng readers read: 8-bit RGBA, no gamma.
bool RunLibpng(Libpng& l) {
  if (setjmp(png_jmpbuf(l.png))) return false;
  png_set_read_fn(l.png, &l.source, Read);
  png_set_user_limits(l.png, 0x7FFFFFFF, 0x7FFFFFFF);  // as the picture reader sets them
  png_read_info(l.png, l.info);
  png_set_expand(l.png);
  png_set_scale_16(l.png);
  png_set_gray_to_rgb(l.png);
  png_set_add_alpha(l.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(l.png);
  png_read_update_info(l.png, l.info);
  const png_uint_32 width = png_get_image_width(l.png, l.info);
  const png_uint_32 height = png_get_image_height(l.png, l.info);
  l.rgba.assign(std::size_t{width} * height * 4, 0);
  for (png_uint_32 y = 0; y < height; ++y) l.rows.push_back(l.rgba.data() + std::size_t{y} * width * 4);
  png_read_image(l.png, l.rows.data());
  png_read_end(l.png, nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> direct;
  // Pictures up to a few megapixels; larger ones only cost the fuzzer time.
  const bool decoded = DecodeDirectPng(bytes, [&direct](std::uint32_t w, std::uint32_t h) {
    if (std::uint64_t{w} * h > 4'000'000) return static_cast<std::uint8_t*>(nullptr);
    direct.assign(std::size_t{w} * h * 4, 0);
    return direct.data();
  });
  if (!decoded) return 0;
  Libpng l;
  l.source.bytes = bytes;
  l.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  l.info = png_create_info_struct(l.png);
  const bool read = RunLibpng(l);
  png_destroy_read_struct(&l.png, &l.info, nullptr);
  if (!read || l.rgba != direct) std::abort();
  return 0;
}
