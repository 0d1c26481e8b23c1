// Image blocks of 32-bit, indexed and PNG images, made from an RGBA picture.
#include "icon/icon_blocks.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "icon/cFileIcon.h"
#include "icon/dib.h"
#include "platform/checked.h"
#include "platform/error.h"

std::vector<std::uint8_t> BlankBitmapBlock(std::int64_t width, std::int64_t height, int bits) {
  BitmapInfoHeader header;
  header.biWidth = static_cast<std::int32_t>(width);
  header.biHeight = static_cast<std::int32_t>(2 * height);
  header.biBitCount = static_cast<std::uint16_t>(bits);
  std::vector<std::uint8_t> block = dib::InfoHeaderBytes(header);
  block.resize(static_cast<std::size_t>(dib::MaskOffset(header, height) + height * RowBytes(width)),
               0);
  return block;
}

BlockRows::BlockRows(std::span<std::uint8_t> block, std::int64_t width, std::int64_t height,
                     int bits, std::int64_t bitsOffset, std::int64_t maskOffset)
    : block_(block),
      width_(width),
      height_(height),
      bits_(bits),
      bitsOffset_(bitsOffset),
      maskOffset_(maskOffset),
      stride_(RowBytes((CheckedInt(width) * bits).Saturated())),
      maskStride_(RowBytes(width)) {}

BlockRows BlockRows::Of(std::span<std::uint8_t> block) {
  const BitmapInfoHeader header = dib::ReadInfoHeader(block);
  const std::int64_t height = header.biHeight / 2;
  return BlockRows(block, header.biWidth, height, header.biBitCount, BitsOffset(header),
                   dib::MaskOffset(header, height));
}

bool BlockRows::ColourFits() const {
  return dib::Fits(bitsOffset_, height_, stride_, static_cast<std::int64_t>(block_.size()));
}

bool BlockRows::MaskFits() const {
  return dib::Fits(maskOffset_, height_, maskStride_, static_cast<std::int64_t>(block_.size()));
}

std::uint8_t* BlockRows::ColourRow(std::int64_t y) const {
  return block_.data() + bitsOffset_ + (height_ - 1 - y) * stride_;
}

std::uint8_t* BlockRows::MaskRow(std::int64_t y) const {
  return block_.data() + maskOffset_ + (height_ - 1 - y) * maskStride_;
}

void BlockRows::PutIndex(std::uint8_t* row, std::int64_t x, std::uint32_t index) const {
  const std::int64_t bit = x * bits_;
  const int shift = 8 - bits_ - static_cast<int>(bit % 8);
  row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (index << shift));
}

namespace {

// The AND mask from the image's alpha.
void WriteAlphaMask(const BlockRows& rows, const RgbaBitmap& image, int alphaThreshold) {
  rows.WriteMask([&](std::int64_t x, std::int64_t y) {
    return MaskedOut(image.At(static_cast<int>(x), static_cast<int>(y))[3], alphaThreshold);
  });
}

void CheckImage(const RgbaBitmap& image) {
  if (image.width < 1 || image.height < 1 || image.width > kMaxIconImageSide ||
      image.height > kMaxIconImageSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::invalid_argument("an icon image measures 1 to 256 pixels a side");
  }
}

}  // namespace

std::vector<std::uint8_t> TrueColourBlock(const RgbaBitmap& image, int alphaThreshold, int bits) {
  CheckImage(image);
  if (bits != 24 && bits != 32)
    throw std::invalid_argument("a true-colour image has 24 or 32 bits");
  std::vector<std::uint8_t> block = BlankBitmapBlock(image.width, image.height, bits);
  const BlockRows rows = BlockRows::Of(block);
  const int step = bits / 8;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* out = rows.ColourRow(y);
    for (int x = 0; x < image.width; ++x, out += step) {
      const std::uint8_t* p = image.At(x, y);
      if (p[3] == 0 || (bits == 24 && MaskedOut(p[3], alphaThreshold))) continue;  // black
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      if (bits == 32) out[3] = p[3];
    }
  }
  WriteAlphaMask(rows, image, alphaThreshold);
  return block;
}

std::vector<std::uint8_t> IndexedBlock(const RgbaBitmap& image, int bits,
                                       std::span<const Colour> table,
                                       std::span<const std::uint8_t> indices, int alphaThreshold) {
  CheckImage(image);
  if (bits != 1 && bits != 4 && bits != 8)
    throw std::invalid_argument("an indexed image has 1, 4 or 8 bits a pixel");
  const std::int64_t entries = std::int64_t{1} << bits;
  if (static_cast<std::int64_t>(table.size()) > entries ||
      indices.size() != static_cast<std::size_t>(image.width) * image.height)
    throw std::invalid_argument("the colour table or the indices do not fit the image");
  std::vector<std::uint8_t> block = BlankBitmapBlock(image.width, image.height, bits);
  for (std::size_t k = 0; k < table.size(); ++k) {
    std::uint8_t* entry = block.data() + dib::kInfoHeader + 4 * k;
    entry[0] = BlueOf(table[k]);
    entry[1] = GreenOf(table[k]);
    entry[2] = RedOf(table[k]);
  }
  const BlockRows rows = BlockRows::Of(block);
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = rows.ColourRow(y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t index = indices[static_cast<std::size_t>(y) * image.width + x];
      if (index >= entries) throw std::invalid_argument("a colour index lies outside the table");
      rows.PutIndex(row, x, index);
    }
  }
  WriteAlphaMask(rows, image, alphaThreshold);
  return block;
}

// --- PNG ---------------------------------------------------------------------------------------

namespace {


int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// One row through filter F (none, sub, up, average, Paeth) into `out`; returns the sum of the
// byte magnitudes. Each filter has a loop of its own, which the compiler vectorises.
template <int F, std::size_t bpp>
std::uint64_t FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                        std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = up[i];
    int predicted = 0;
    if constexpr (F == 1) predicted = a;
    if constexpr (F == 2) predicted = b;
    if constexpr (F == 3) predicted = (a + b) / 2;
    if constexpr (F == 4) predicted = Paeth(a, b, i >= bpp ? up[i - bpp] : 0);
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += out[i] < 128 ? out[i] : 256 - out[i];
  return sum;
}

// The rows as the PNG's compressed data holds them: each behind a filter byte, with the filter
// that leaves the smallest sum of byte magnitudes for that row, the choice libpng's own
// heuristic makes.
// `pixels` holds `bpp` bytes a pixel, rows top first.
template <std::size_t bpp>
std::vector<std::uint8_t> FilteredRows(const std::vector<std::uint8_t>& pixels, int width,
                                       int height) {
  const auto stride = static_cast<std::size_t>(width) * bpp;
  std::vector<std::uint8_t> out((stride + 1) * static_cast<std::size_t>(height));
  const std::vector<std::uint8_t> zeros(stride, 0);
  std::vector<std::uint8_t> trial(stride);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
    const std::uint8_t* up = y > 0 ? row - stride : zeros.data();
    std::uint8_t* line = out.data() + (stride + 1) * static_cast<std::size_t>(y);
    std::uint64_t best = FilterRow<0, bpp>(row, up, stride, line + 1);
    line[0] = 0;
    constexpr std::uint64_t (*kFilters[])(const std::uint8_t*, const std::uint8_t*, std::size_t,
                                          std::uint8_t*) = {
        FilterRow<1, bpp>, FilterRow<2, bpp>, FilterRow<3, bpp>, FilterRow<4, bpp>};
    for (int f = 1; f < 5; ++f) {
      const std::uint64_t sum = kFilters[f - 1](row, up, stride, trial.data());
      if (sum >= best) continue;
      best = sum;
      line[0] = static_cast<std::uint8_t>(f);
      std::copy(trial.begin(), trial.end(), line + 1);
    }
  }
  return out;
}

// libdeflate at level 6. On a 256 x 256 picture it takes 3 to 5 ms where zlib's level 9 took 30
// to 120, for blocks 5 to 12 % larger; its higher levels cost twice the time and more.
constexpr int kDeflateLevel = 6;

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
  if (!compressor) throw std::runtime_error("cannot start the PNG compressor");
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(),
                                                    out.data(), out.size());
  if (size == 0) throw std::runtime_error("the PNG compressor failed");
  out.resize(size);
  return out;
}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t>* out = nullptr;
  const std::vector<std::uint8_t>* compressed = nullptr;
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
bool RunWrite(PngWrite& w, const RgbaBitmap& image, bool rgb) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, AppendToVector, NoFlush);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  static constexpr png_byte kData[5] = "IDAT", kEnd[5] = "IEND";
  png_write_chunk(w.png, kData, w.compressed->data(), w.compressed->size());
  png_write_chunk(w.png, kEnd, nullptr, 0);
  return true;
}

}  // namespace

std::vector<std::uint8_t> PngBlock(const RgbaBitmap& image) {
  CheckImage(image);
  return EncodePng(image, PngChannels::Rgba);
}

std::vector<std::uint8_t> EncodePng(const RgbaBitmap& image, PngChannels channels) {
  if (image.Empty() || image.width > kMaxPngSide || image.height > kMaxPngSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    throw std::invalid_argument("a PNG image measures 1 to 4096 pixels a side");
  bool rgb = channels == PngChannels::RgbWhereOpaque;
  for (std::size_t i = 3; rgb && i < image.pixels.size(); i += 4) rgb = image.pixels[i] == 255;
  std::vector<std::uint8_t> compressed;
  if (rgb) {
    std::vector<std::uint8_t> colour(image.pixels.size() / 4 * 3);
    for (std::size_t i = 0, o = 0; i < image.pixels.size(); i += 4, o += 3)
      std::copy_n(image.pixels.data() + i, 3, colour.data() + o);
    compressed = Deflate(FilteredRows<3>(colour, image.width, image.height));
  } else {
    // Fully transparent pixels carry no colour: clear them, so they compress to nothing.
    std::vector<std::uint8_t> clean = image.pixels;
    for (std::size_t i = 0; i < clean.size(); i += 4)
      if (clean[i + 3] == 0) clean[i] = clean[i + 1] = clean[i + 2] = 0;
    compressed = Deflate(FilteredRows<4>(clean, image.width, image.height));
  }
  std::vector<std::uint8_t> out;
  PngWrite w;
  w.out = &out;
  w.compressed = &compressed;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnWriteError, OnWriteWarning);
  if (w.png == nullptr) throw std::runtime_error("cannot start the PNG encoder");
  w.info = png_create_info_struct(w.png);
  const bool ok = w.info != nullptr && RunWrite(w, image, rgb);
  png_destroy_write_struct(&w.png, &w.info);
  if (!ok) throw std::runtime_error("cannot encode the PNG image: " + w.error);
  return out;
}

// --- into the icon ----------------------------------------------------------------------------

void cFileIcon::AddImageBlock(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                              std::vector<std::uint8_t> block) {
  if (width < 1 || height < 1 || width > kMaxIconImageSide || height > kMaxIconImageSide ||
      bitCount < 1 || bitCount > 32 || block.size() > static_cast<std::size_t>(INT32_MAX) ||
      directory_.size() >= static_cast<std::size_t>(INT16_MAX)) {
    throw MakePlatformError(PlatformError::kOverflow, "cFileIcon");
  }
  header_.idType = ico::kIconType;
  const std::uint8_t w = ico::SideByte(width);
  const std::uint8_t h = ico::SideByte(height);
  for (const IconDirEntry& e : directory_) {
    if (e.bWidth == w && e.bHeight == h && e.wBitCount == bitCount)
      throw ClassError(kErrorBase + 1049, ErrorSource("cFileIcon"), "Icon already exists.");
  }
  IconDirEntry entry;
  entry.bWidth = w;
  entry.bHeight = h;
  entry.bColorCount = ColourCountByte(bitCount);
  entry.wPlanes = 1;
  entry.wBitCount = static_cast<std::uint16_t>(bitCount);
  AppendImage(entry, std::move(block));
}
