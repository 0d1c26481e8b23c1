// The PNG writer: the pixels laid out in an exact colour type, rows filtered and deflated by a
// few quick strategies, the smallest kept; libpng writes the chunks around the data.
#include "icon/png_encode.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// --- the pixels as a colour type lays them out ---------------------------------------------

struct Layout {
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  std::size_t bpp = 4;       // bytes a pixel as the filters count them (at least 1)
  std::size_t rowBytes = 0;  // bytes of one row, without its filter byte
  std::vector<std::uint8_t> rows;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // the leading entries' alpha; the rest are opaque
};

std::uint32_t Packed(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Keeps `channels` of every pixel's four, in order.
Layout Channels(const RgbaBitmap& image, std::span<const int> channels, int colourType) {
  Layout l;
  l.colourType = colourType;
  l.bpp = channels.size();
  l.rowBytes = static_cast<std::size_t>(image.width) * l.bpp;
  l.rows.resize(l.rowBytes * static_cast<std::size_t>(image.height));
  std::uint8_t* out = l.rows.data();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    for (int c : channels) *out++ = image.pixels[i + static_cast<std::size_t>(c)];
  return l;
}

// The distinct colours of the image, translucent ones first (so tRNS stays short), each group
// sorted; none when there are more than 256.
std::optional<std::vector<std::uint32_t>> FewColours(const RgbaBitmap& image) {
  std::vector<std::uint32_t> colours;
  std::uint32_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::uint32_t c = Packed(&image.pixels[i]);
    if (any && c == last) continue;
    any = true;
    last = c;
    const auto at = std::lower_bound(colours.begin(), colours.end(), c);
    if (at != colours.end() && *at == c) continue;
    if (colours.size() == 256) return std::nullopt;
    colours.insert(at, c);
  }
  std::stable_partition(colours.begin(), colours.end(),
                        [](std::uint32_t c) { return (c >> 24) != 255; });
  return colours;
}

Layout Indexed(const RgbaBitmap& image, const std::vector<std::uint32_t>& colours) {
  Layout l;
  l.colourType = PNG_COLOR_TYPE_PALETTE;
  l.depth = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
  l.bpp = 1;
  const auto width = static_cast<std::size_t>(image.width);
  l.rowBytes = (width * static_cast<std::size_t>(l.depth) + 7) / 8;
  l.rows.assign(l.rowBytes * static_cast<std::size_t>(image.height), 0);
  for (std::uint32_t c : colours) {
    l.palette.push_back({static_cast<png_byte>(c), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c >> 16)});
    if ((c >> 24) != 255) l.paletteAlpha.push_back(static_cast<png_byte>(c >> 24));
  }
  // The colours sorted by value, beside their entries, for looking each pixel up.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> lookup;
  for (std::size_t k = 0; k < colours.size(); ++k)
    lookup.emplace_back(colours[k], static_cast<std::uint8_t>(k));
  std::sort(lookup.begin(), lookup.end());
  const int perByte = 8 / l.depth;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = l.rows.data() + l.rowBytes * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t c = Packed(image.At(static_cast<int>(x), y));
      const auto at = std::lower_bound(lookup.begin(), lookup.end(),
                                       std::pair<std::uint32_t, std::uint8_t>{c, 0});
      const int shift = 8 - l.depth * (1 + static_cast<int>(x % static_cast<std::size_t>(perByte)));
      row[x / static_cast<std::size_t>(perByte)] |= static_cast<std::uint8_t>(at->second << shift);
    }
  }
  return l;
}

// The exact forms worth trying for the image, the first always 8-bit RGBA or RGB.
std::vector<Layout> Layouts(const RgbaBitmap& image, PngChannels channels) {
  static constexpr int kRgba[] = {0, 1, 2, 3}, kRgb[] = {0, 1, 2}, kGrey[] = {0},
                       kGreyAlpha[] = {0, 3};
  std::vector<Layout> out;
  if (channels == PngChannels::Rgba) {
    out.push_back(Channels(image, kRgba, PNG_COLOR_TYPE_RGB_ALPHA));
    return out;
  }
  bool opaque = true, grey = true;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::uint8_t* p = &image.pixels[i];
    opaque = opaque && p[3] == 255;
    grey = grey && p[0] == p[1] && p[1] == p[2];
  }
  out.push_back(opaque ? Channels(image, kRgb, PNG_COLOR_TYPE_RGB)
                       : Channels(image, kRgba, PNG_COLOR_TYPE_RGB_ALPHA));
  if (channels == PngChannels::RgbWhereOpaque) return out;
  if (grey)
    out.push_back(opaque ? Channels(image, kGrey, PNG_COLOR_TYPE_GRAY)
                         : Channels(image, kGreyAlpha, PNG_COLOR_TYPE_GRAY_ALPHA));
  if (const auto colours = FewColours(image)) out.push_back(Indexed(image, *colours));
  return out;
}

// --- filters ---------------------------------------------------------------------------------

// One row through filter F (none, sub, up, average, Paeth) into `out`. Each filter has a loop of
// its own that the compiler vectorises: the first pixel, which has nothing to its left, is done
// apart, and Paeth's choice is made by selects on 16-bit values rather than by branches.
template <int F, std::size_t bpp>
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::uint8_t* out) {
  const std::size_t lead = std::min(n, bpp);
  for (std::size_t i = 0; i < lead; ++i) {
    // With nothing to the left, Paeth predicts the byte above, as up does.
    const int b = up[i];
    const int predicted = F == 0 || F == 1 ? 0 : F == 3 ? b / 2 : b;
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
  for (std::size_t i = lead; i < n; ++i) {
    if constexpr (F == 0) out[i] = row[i];
    if constexpr (F == 1) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    if constexpr (F == 2) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
    if constexpr (F == 3)
      out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1));
    if constexpr (F == 4) {
      const auto a = static_cast<std::int16_t>(row[i - bpp]);
      const auto b = static_cast<std::int16_t>(up[i]);
      const auto c = static_cast<std::int16_t>(up[i - bpp]);
      const auto pa = static_cast<std::int16_t>(std::abs(b - c));
      const auto pb = static_cast<std::int16_t>(std::abs(a - c));
      const auto pc = static_cast<std::int16_t>(std::abs(a + b - c - c));
      const std::int16_t bc = pb <= pc ? b : c;
      const std::int16_t predicted = pa <= pb && pa <= pc ? a : bc;
      out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
  }
}

// The sum of the bytes' magnitudes as signed values: each byte or its negation, the smaller.
std::uint64_t MagnitudeSum(const std::uint8_t* d, std::size_t n) {
  std::uint32_t sum = 0;  // at most 128 a byte over 4 * 4096 bytes
  for (std::size_t i = 0; i < n; ++i) sum += std::min(d[i], static_cast<std::uint8_t>(-d[i]));
  return sum;
}

// Counts the distinct pairs of neighbouring bytes in a row; a set of 65,536 bits, cleared
// after each row by the same pairs.
class PairCounter {
 public:
  std::uint64_t Count(const std::uint8_t* d, std::size_t n) {
    std::uint64_t count = 0;
    for (std::size_t i = 1; i < n; ++i) {
      const unsigned pair = unsigned{d[i - 1]} << 8 | d[i];
      std::uint64_t& word = seen_[pair >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
      count += (word & bit) == 0;
      word |= bit;
    }
    for (std::size_t i = 1; i < n; ++i) seen_[(unsigned{d[i - 1]} << 8 | d[i]) >> 6] = 0;
    return count;
  }

 private:
  std::array<std::uint64_t, 1024> seen_{};
};

// Rows [first, last) as the compressed data holds them, each behind its filter byte. A per-row
// choice filters the row all five ways into scratch rows and keeps the cheapest.
template <std::size_t bpp>
void AppendFilteredRowsOf(const Layout& l, std::size_t first, std::size_t last, PngFilter filter,
                          std::vector<std::uint8_t>& out) {
  using Row = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);
  static constexpr Row kFilters[5] = {FilterRow<0, bpp>, FilterRow<1, bpp>, FilterRow<2, bpp>,
                                      FilterRow<3, bpp>, FilterRow<4, bpp>};
  const std::size_t n = l.rowBytes;
  std::size_t at = out.size();
  out.resize(at + (n + 1) * (last - first));
  const std::vector<std::uint8_t> zeros(n, 0);
  const bool perRow = filter == PngFilter::MinSum || filter == PngFilter::FewestPairs;
  std::vector<std::uint8_t> trials(perRow ? 5 * n : 0);
  const auto pairs = filter == PngFilter::FewestPairs ? std::make_unique<PairCounter>() : nullptr;
  for (std::size_t y = first; y < last; ++y, at += n + 1) {
    const std::uint8_t* row = l.rows.data() + n * y;
    const std::uint8_t* up = y > 0 ? row - n : zeros.data();
    std::uint8_t* line = out.data() + at;
    if (!perRow) {
      const int f = static_cast<int>(filter);
      line[0] = static_cast<std::uint8_t>(f);
      kFilters[f](row, up, n, line + 1);
      continue;
    }
    int chosen = 0;
    std::uint64_t best = 0;
    for (int f = 0; f < 5; ++f) {
      std::uint8_t* trial = trials.data() + n * static_cast<std::size_t>(f);
      kFilters[f](row, up, n, trial);
      const std::uint64_t c = pairs ? pairs->Count(trial, n) : MagnitudeSum(trial, n);
      if (f > 0 && c >= best) continue;
      best = c;
      chosen = f;
    }
    line[0] = static_cast<std::uint8_t>(chosen);
    const std::uint8_t* kept = trials.data() + n * static_cast<std::size_t>(chosen);
    std::copy(kept, kept + n, line + 1);
  }
}

void AppendFilteredRows(const Layout& l, std::size_t first, std::size_t last, PngFilter filter,
                        std::vector<std::uint8_t>& out) {
  switch (l.bpp) {
    case 1:
      return AppendFilteredRowsOf<1>(l, first, last, filter, out);
    case 2:
      return AppendFilteredRowsOf<2>(l, first, last, filter, out);
    case 3:
      return AppendFilteredRowsOf<3>(l, first, last, filter, out);
    default:
      return AppendFilteredRowsOf<4>(l, first, last, filter, out);
  }
}

// --- deflate ---------------------------------------------------------------------------------

class Deflater {
 public:
  explicit Deflater(int level)
      : compressor_(libdeflate_alloc_compressor(level), libdeflate_free_compressor) {
    if (!compressor_) throw std::runtime_error("cannot start the PNG compressor");
  }
  std::vector<std::uint8_t> operator()(const std::vector<std::uint8_t>& data) const {
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor_.get(), data.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor_.get(), data.data(), data.size(),
                                                      out.data(), out.size());
    if (size == 0) throw std::runtime_error("the PNG compressor failed");
    out.resize(size);
    return out;
  }

 private:
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor_;
};

// The first row of band k of `bands`, each `rows` tall, in an image `height` tall (taller
// than all the bands together).
std::size_t BandStart(std::size_t height, std::size_t rows, std::size_t bands, std::size_t k,
                      PngBands placement) {
  if (placement == PngBands::EdgeToEdge) return bands == 1 ? 0 : (height - rows) * k / (bands - 1);
  const std::size_t centre = (2 * k + 1) * height / (2 * bands);
  return std::min(centre - std::min(centre, rows / 2), height - rows);
}

// Runs and literals only (zlib's run-length strategy): no search for matches, a fresh Huffman
// code every few thousand symbols. On photographs and textures deflate's matches are short and
// far, and cost more than the literals they replace; there this is smaller and faster.
std::vector<std::uint8_t> RunCoded(const std::vector<std::uint8_t>& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
    throw std::runtime_error("cannot start the PNG compressor");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());  // zlib's input is const in all but name
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("the PNG compressor failed");
  out.resize(stream.total_out);
  return out;
}

// The compressed data of the rows, filtered by the strategy that leaves the fewest bytes in
// a probe: a few bands of rows spread over the image, deflated quickly. Bands keep deflate's
// matches between neighbouring rows, which a sample of single rows would lose. Strategies the
// probe cannot tell apart, and all of them on an image no taller than the bands, are compressed
// whole and the smallest kept. Where the quick deflate leaves much behind (photographs, not flat
// art), the winner's bands also go through the run coder, and through deflate at the full level
// if runs beat the quick try; the smaller of those two codes the whole image.
std::vector<std::uint8_t> Compressed(const Layout& l, std::size_t height, const PngSearch& search) {
  if (search.filters.empty() || search.probeLevel < 1 || search.probeLevel > 12 ||
      search.level < 1 || search.level > 12 || search.probeBands < 1 || search.probeRows < 1 ||
      search.closeCallPercent < 0 || search.closeCallBytes < 0)
    throw std::invalid_argument("a PNG search names a filter, bands and levels 1 to 12");
  const Deflater deflate(search.level);
  std::vector<PngFilter> finalists = search.filters;
  // As many bands again for every 256 rows more, so a tall image is sampled as thoroughly.
  const auto bands = static_cast<std::size_t>(search.probeBands) * ((height + 255) / 256);
  const std::size_t rows = std::min(height, static_cast<std::size_t>(search.probeRows));
  const bool sampled = rows * bands < height;
  bool runs = false;  // the run coder, not deflate, codes the whole image
  if (sampled && (finalists.size() > 1 || search.runs)) {
    const Deflater probe(search.probeLevel);
    std::vector<std::size_t> sizes;
    std::size_t won = 0;               // the strategy that left the fewest bytes
    std::vector<std::uint8_t> winner;  // the bands as it filters them
    for (PngFilter filter : search.filters) {
      std::vector<std::uint8_t> sample;
      for (std::size_t k = 0; k < bands; ++k) {
        const std::size_t first = BandStart(height, rows, bands, k, search.placement);
        AppendFilteredRows(l, first, first + rows, filter, sample);
      }
      sizes.push_back(probe(sample).size());
      if (sizes.size() == 1 || sizes.back() < sizes[won]) {
        won = sizes.size() - 1;
        winner = std::move(sample);
      }
    }
    const std::size_t least = sizes[won];
    finalists.clear();
    for (std::size_t k = 0; k < sizes.size(); ++k)
      if (sizes[k] * 100 <= least * (100 + static_cast<std::size_t>(search.closeCallPercent)) ||
          sizes[k] <= least + static_cast<std::size_t>(search.closeCallBytes))
        finalists.push_back(search.filters[k]);
    // Less than an eighth left: flat art, where matches always win.
    if (search.runs && least * 8 >= winner.size()) {
      const std::size_t runBytes = RunCoded(winner).size();
      runs = runBytes < least && runBytes < deflate(winner).size();
    }
    if (runs) finalists = {search.filters[won]};
  }
  std::vector<std::uint8_t> best;
  const auto keep = [&best](std::vector<std::uint8_t> data) {
    if (best.empty() || data.size() < best.size()) best = std::move(data);
  };
  for (PngFilter filter : finalists) {
    std::vector<std::uint8_t> filtered;
    AppendFilteredRows(l, 0, height, filter, filtered);
    // An image no taller than the bands weighs both coders whole.
    if (runs || (search.runs && !sampled)) keep(RunCoded(filtered));
    if (!runs) keep(deflate(filtered));
  }
  return best;
}

// --- the file --------------------------------------------------------------------------------

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t>* out = nullptr;
  std::string error;
};

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  write->out->insert(write->out->end(), data, data + length);
}
void NoFlush(png_structp) {}

[[noreturn]] void OnWriteError(png_structp png, png_const_charp message) {
  if (auto* write = static_cast<PngWrite*>(png_get_error_ptr(png))) write->error = message;
  png_longjmp(png, 1);
}
void OnWriteWarning(png_structp, png_const_charp) {}

// libpng writes the signature, the header and the chunks with their checksums; the image data
// is compressed above, where the search can be tuned. libpng reports errors by longjmp back
// into this frame, which keeps nothing that needs destroying.
bool RunWrite(PngWrite& w, const RgbaBitmap& image, const Layout& l,
              const std::vector<std::uint8_t>& compressed) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, AppendToVector, NoFlush);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), l.depth, l.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!l.palette.empty())
    png_set_PLTE(w.png, w.info, l.palette.data(), static_cast<int>(l.palette.size()));
  if (!l.paletteAlpha.empty())
    png_set_tRNS(w.png, w.info, l.paletteAlpha.data(), static_cast<int>(l.paletteAlpha.size()),
                 nullptr);
  png_write_info(w.png, w.info);
  static constexpr png_byte kData[5] = "IDAT", kEnd[5] = "IEND";
  png_write_chunk(w.png, kData, compressed.data(), compressed.size());
  png_write_chunk(w.png, kEnd, nullptr, 0);
  return true;
}

std::vector<std::uint8_t> PngFile(const RgbaBitmap& image, const Layout& l,
                                  const std::vector<std::uint8_t>& compressed) {
  std::vector<std::uint8_t> out;
  PngWrite w;
  w.out = &out;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnWriteError, OnWriteWarning);
  if (w.png == nullptr) throw std::runtime_error("cannot start the PNG encoder");
  w.info = png_create_info_struct(w.png);
  const bool ok = w.info != nullptr && RunWrite(w, image, l, compressed);
  png_destroy_write_struct(&w.png, &w.info);
  if (!ok) throw std::runtime_error(std::string("cannot encode the PNG image: ").append(w.error));
  return out;
}

}  // namespace

const PngSearch& DefaultPngSearch() {
  // Of the strategies, these three win on the pictures measured (flat artwork and logos: none;
  // smooth gradients: up; photos and grain: the per-row choice); the other filters and the
  // fewest-pairs choice never won by more than 1 % and cost a probe or 2 ms each. Level 6 keeps
  // every picture measured no larger than the per-row choice alone made it. Runs and literals
  // code the photographs measured 3 to 6 % smaller than level 6, in half its time; grain, art
  // and gradients keep deflate.
  // The probe is three bands of 24 rows, each centred in a third of the image. Bands at the very
  // top and bottom sample the empty margins an icon has, and bands of 16 rows hold too little
  // history for none's matches between rows: both misjudged clean artwork by 9 %. Of the shapes
  // measured this is the cheapest that chose within 1 % of the best on every benchmark picture.
  // The probe is still a quick deflate of a sample, and it can misjudge smooth artwork by a
  // few percent whatever its shape. Close calls are encoded whole only when the probes differ
  // by under 64 bytes: there the probe cannot tell strategies apart, and the image is cheap to
  // encode; a margin in percent re-encoded the artwork and the grain two and three times over.
  using F = PngFilter;
  static const PngSearch search{
      {F::None, F::Up, F::MinSum}, 3, 24, 1, 6, 0, true, 64, PngBands::Centred};
  return search;
}

std::vector<std::uint8_t> EncodePng(const RgbaBitmap& image, PngChannels channels) {
  return EncodePngWith(image, channels, DefaultPngSearch());
}

std::vector<std::uint8_t> EncodePngWith(const RgbaBitmap& image, PngChannels channels,
                                        const PngSearch& search) {
  if (image.Empty() || image.width > kMaxPngSide || image.height > kMaxPngSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    throw std::invalid_argument("a PNG image measures 1 to 4096 pixels a side");
  const auto height = static_cast<std::size_t>(image.height);
  std::vector<std::uint8_t> best;
  for (const Layout& l : Layouts(image, channels)) {
    std::vector<std::uint8_t> file = PngFile(image, l, Compressed(l, height, search));
    if (best.empty() || file.size() < best.size()) best = std::move(file);
  }
  return best;
}
