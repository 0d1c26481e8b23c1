#pragma once

// The one PNG writer: icons' PNG images, macOS icons' images and PNG files. It never changes a
// pixel, the colour under full transparency included; it tries a few quick ways of filtering
// and compressing the rows and keeps the smallest.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/rgba.h"

// Rgba: always 8-bit RGBA, as an icon's PNG image must be for many readers. RgbWhereOpaque:
// 8-bit RGB when every pixel is opaque, else RGBA, the two forms every platform's favicon and
// touch-icon reader takes. Smallest: the smallest of the exact forms the pixels allow: a palette
// of up to 256 colours (1, 2, 4 or 8 bits an index, alpha in tRNS), grey (with alpha when not
// opaque), RGB when opaque, else RGBA.
enum class PngChannels { Rgba, RgbWhereOpaque, Smallest };
inline constexpr int kMaxPngSide = 4096;

// Throws std::invalid_argument for an image outside 1 to kMaxPngSide a side, and
// std::runtime_error if libpng or libdeflate fails.
std::vector<std::uint8_t> EncodePng(const RgbaBitmap& image, PngChannels channels);

// How the rows are filtered: one filter for every row, or each row's filter chosen by a
// heuristic (the smallest sum of byte magnitudes; the fewest distinct byte pairs, which tracks
// what deflate's matches find).
enum class PngFilter { None, Sub, Up, Average, Paeth, MinSum, FewestPairs };

// A search: when several filter strategies are listed, each filters a probe of `probeBands`
// bands of `probeRows` rows for every 256 rows of the image, deflated at `probeLevel`
// (libdeflate's 1 to 12). Centred bands each sit in the middle of an equal stratum of the
// image, so the probe samples the picture rather than the transparent margins an icon has at
// its top and bottom; edge-to-edge bands run from the very first row to the very last (kept to
// measure against). The strategy that leaves the fewest bytes, and any within
// `closeCallPercent` or `closeCallBytes` of it, filter the whole image, deflated at `level`,
// and the smallest is kept. An image no taller than the bands has every strategy tried whole.
// EncodePng uses DefaultPngSearch(); the benchmark measures others beside it.
enum class PngBands { Centred, EdgeToEdge };
struct PngSearch {
  std::vector<PngFilter> filters;
  int probeBands = 3;
  int probeRows = 24;
  int probeLevel = 1;
  int level = 6;
  int closeCallPercent = 0;
  // Also weigh runs and literals alone (zlib's run-length coding) against deflate at `level`, on
  // the winner's bands where the quick deflate leaves an eighth or more, and on small images whole.
  bool runs = false;
  int closeCallBytes = 0;
  PngBands placement = PngBands::Centred;
};
const PngSearch& DefaultPngSearch();
std::vector<std::uint8_t> EncodePngWith(const RgbaBitmap& image, PngChannels channels,
                                        const PngSearch& search);
