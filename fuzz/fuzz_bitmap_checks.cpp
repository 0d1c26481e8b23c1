// Arbitrary bytes as a BMP, DIB, JPEG or GIF file: the structure checks must refuse cleanly or
// pass, and a BMP, JPEG or GIF they pass decodes without reading outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "picture/bitmap_checks.h"
#include "picture/bmp_picture.h"
#include "picture/gif_picture.h"
#include "picture/jpeg_picture.h"

namespace {

template <typename Check>
bool Passes(Check check) {
  try {
    check();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Pictures up to a few megapixels are decoded; larger ones only cost the fuzzer time.
bool SmallEnough(std::span<const std::uint8_t> bytes) {
  const std::optional<PixelSize> size = DeclaredPixelSize(bytes);
  return size && size->width * size->height <= 4'000'000;
}

void Bmp(std::span<const std::uint8_t> bytes) {
  if (!Passes([&] { CheckBmp(bytes); }) || !SmallEnough(bytes)) return;
  (void)Passes([&] {
    const Picture picture = DecodeBmpPicture(bytes);
    const Surface* bitmap = picture.Bitmap();
    if (bitmap == nullptr || picture.PixelWidth() <= 0 || picture.PixelHeight() <= 0) std::abort();
    if (!picture.Alpha().empty() && picture.Alpha().size() != bitmap->Pixels().size()) std::abort();
  });
}

// Decoded whole and at an eighth; the orientation tag is read from any bytes.
void Jpeg(std::span<const std::uint8_t> bytes) {
  const int orientation = JpegOrientation(bytes);
  if (orientation < 1 || orientation > 8) std::abort();
  if (!Passes([&] { CheckJpeg(bytes); }) || !SmallEnough(bytes)) return;
  for (const int eighths : {8, 1}) {
    (void)Passes([&] {
      const Picture picture = DecodeJpegPicture(bytes, eighths);
      const Surface* bitmap = picture.Bitmap();
      if (bitmap == nullptr || bitmap->Width() > picture.PixelWidth() + picture.PixelHeight())
        std::abort();
    });
  }
}

// Pictures up to a few megapixels are decoded; larger ones only cost the fuzzer time.
void Gif(std::span<const std::uint8_t> bytes) {
  if (!Passes([&] { CheckGif(bytes); })) return;
  const std::optional<PixelSize> size = DeclaredPixelSize(bytes);
  if (!size || size->width * size->height > 4'000'000) return;
  (void)Passes([&] {
    const Picture picture = DecodeGifPicture(bytes);
    const Surface* bitmap = picture.Bitmap();
    if (bitmap == nullptr || bitmap->Width() > size->width || bitmap->Height() > size->height)
      std::abort();
    if (!picture.Alpha().empty() && picture.Alpha().size() != bitmap->Pixels().size()) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Bmp(bytes);
  if (IsHeaderlessDib(bytes)) {
    const std::vector<std::uint8_t> file = WithFileHeader(bytes);
    if (file.size() != bytes.size() + 14) std::abort();
    Bmp(file);
  }
  Jpeg(bytes);
  Gif(bytes);
  return 0;
}
