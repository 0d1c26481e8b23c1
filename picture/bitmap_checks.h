#pragma once

// The bitmap formats' structure as we check it before Qt's decoders see a file. Qt's decoders
// hand back whatever they got from a cut-short BMP, JPEG or GIF without a word, so a truncated
// file is refused here instead of shown with a grey or black remainder. Qt-free, and fuzzed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/picture.h"

// Pictures larger than this many pixels are refused before they are decoded, with a message
// that ends in kPixelLimitText.
inline constexpr std::int64_t kMaxPicturePixels = 200'000'000;
inline constexpr const char* kPixelLimitText = ", more than the 200 megapixels a picture may have";

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Whether a picture of `size` has more pixels than kMaxPicturePixels.
bool OverPixelLimit(PixelSize size);

// The size a BMP, DIB, GIF, PNG or JPEG file says its picture has, read from its header before
// any decoder sees it: for a GIF the larger of its screen and its first picture's extent. None
// when the header cannot be read; the decoder's own checks then speak.
std::optional<PixelSize> DeclaredPixelSize(std::span<const std::uint8_t> b);

// Each throws std::runtime_error saying what is wrong with the whole file `b`.
void CheckBmp(std::span<const std::uint8_t> b);
void CheckJpeg(std::span<const std::uint8_t> b);
void CheckGif(std::span<const std::uint8_t> b);

// 16-bit BMPs (5-5-5 without masks, or any bit fields) are decoded here: Qt's reader widens
// each channel by a shift, so white comes out as (248, 252, 248). `b` is a whole BMP file
// whose structure CheckBmp has accepted; every offset is checked again before it is read.
// Returns no picture for any other kind of BMP; throws std::runtime_error on a damaged one.
std::optional<Picture> DecodeSixteenBitBmp(std::span<const std::uint8_t> b);

// A DIB file may hold a bitmap without the 14-byte file header; WithFileHeader gives it one so
// the BMP decoder can read it.
bool IsHeaderlessDib(std::span<const std::uint8_t> b);
std::vector<std::uint8_t> WithFileHeader(std::span<const std::uint8_t> b);
