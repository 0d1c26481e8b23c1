#include "picture/jpeg_picture.h"

// jpeglib.h needs the standard C types declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "picture/library_messages.h"
#include "picture/resample.h"
#include "platform/bytes.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "RGBX rows are decoded into the surface's words as they lie in memory");

constexpr int kOrientationTag = 0x0112;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings ("Corrupt JPEG data: ...") are said where the loading picture's messages are
// collected; the decode goes on, as every reader does.
void OnMessage(j_common_ptr info) {
  char line[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, line);
  std::fprintf(LibraryErrorStream(), "%s\n", line);
}

// A decompressor over the whole file, released with it. libjpeg reports errors by longjmp back
// into the frame that called setjmp, so that frame keeps nothing that needs destroying.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::span<const std::uint8_t> source;

  explicit Decompressor(std::span<const std::uint8_t> bytes) {
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.output_message = OnMessage;
    jpeg_create_decompress(&info);
    source = bytes;
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  [[noreturn]] void Fail() const { throw std::runtime_error(errors.message); }
};

// The orientation entry of a TIFF block (the Exif payload after "Exif\0\0"); 1 when absent.
int OrientationInTiff(std::span<const std::uint8_t> tiff) {
  bytes::ByteReader r(tiff);
  const std::uint16_t order = r.u16();
  if (!r.ok() || (order != 0x4949 && order != 0x4D4D)) return 1;
  const bool big = order == 0x4D4D;
  const auto u16 = [&](bytes::ByteReader& at) {
    const std::uint16_t v = at.u16();
    return big ? static_cast<std::uint16_t>((v >> 8) | (v << 8)) : v;
  };
  const auto u32 = [&](bytes::ByteReader& at) {
    const std::uint32_t v = at.u32();
    return big ? __builtin_bswap32(v) : v;
  };
  if (u16(r) != 42) return 1;
  const std::uint32_t ifd = u32(r);
  if (!r.ok() || !r.seek(ifd)) return 1;
  const std::uint16_t entries = u16(r);
  for (std::uint16_t i = 0; i < entries && r.ok(); ++i) {
    bytes::ByteReader entry = r.sub(12);
    const std::uint16_t tag = u16(entry), type = u16(entry);
    u32(entry);  // count
    const std::uint16_t value = u16(entry);
    if (!entry.ok()) return 1;
    if (tag == kOrientationTag && type == 3) return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

int OrientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    const std::span<const std::uint8_t> data(m->data, m->data_length);
    if (m->marker != JPEG_APP0 + 1 || data.size() < 6) continue;
    if (data[0] != 'E' || data[1] != 'x' || data[2] != 'i' || data[3] != 'f' || data[4] != 0 ||
        data[5] != 0)
      continue;
    return OrientationInTiff(data.subspan(6));
  }
  return 1;
}

bool Turned(int orientation) { return orientation >= 5; }

// The stored picture turned upright: the upright pixel (x, y) comes from the stored one this says.
Surface Upright(const Surface& stored, int orientation) {
  const int w = stored.Width(), h = stored.Height();
  const bool turned = Turned(orientation);
  Surface out(turned ? h : w, turned ? w : h);
  for (int y = 0; y < out.Height(); ++y) {
    auto row = out.Row(y);
    for (int x = 0; x < out.Width(); ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      row[static_cast<std::size_t>(x)] = stored.Row(sy)[static_cast<std::size_t>(sx)];
    }
  }
  return out;
}

bool ReadHeader(Decompressor& d) {
  if (setjmp(d.errors.jump)) return false;
  // libjpeg refuses an empty source through its error handler: set up here, where that returns.
  jpeg_mem_src(&d.info, d.source.data(), static_cast<unsigned long>(d.source.size()));
  jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.info, TRUE);
  return true;
}

// Decodes every row into `surface`, sized by the caller from the output dimensions. CMYK rows
// pass through `cmyk`, one row long.
bool ReadRows(Decompressor& d, Surface& surface, std::uint8_t* cmyk) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_start_decompress(&d.info);
  while (d.info.output_scanline < d.info.output_height) {
    const int y = static_cast<int>(d.info.output_scanline);
    Colour* out = surface.Row(y).data();
    JSAMPROW row = cmyk ? cmyk : reinterpret_cast<JSAMPROW>(out);
    jpeg_read_scanlines(&d.info, &row, 1);
    const std::size_t width = d.info.output_width;
    if (cmyk) {
      // Adobe's writers store CMYK inverted; the colour is each ink scaled by the black.
      for (std::size_t x = 0; x < width; ++x) {
        const unsigned k = cmyk[4 * x + 3];
        out[x] = RGB(static_cast<std::uint8_t>(k * cmyk[4 * x] / 255),
                     static_cast<std::uint8_t>(k * cmyk[4 * x + 1] / 255),
                     static_cast<std::uint8_t>(k * cmyk[4 * x + 2] / 255));
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) out[x] &= 0x00FFFFFFu;  // the filler byte
    }
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

bool CalculateOutput(Decompressor& d, int eighths) {
  if (setjmp(d.errors.jump)) return false;
  d.info.scale_num = static_cast<unsigned>(eighths);
  d.info.scale_denom = 8;
  // The accurate inverse DCT and smooth upsampling of the colour planes, as Qt's reader asks
  // for at its usual quality.
  d.info.dct_method = JDCT_ISLOW;
  d.info.do_fancy_upsampling = TRUE;
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
  jpeg_calc_output_dimensions(&d.info);
  return true;
}

}  // namespace

int JpegOrientation(std::span<const std::uint8_t> bytes) {
  Decompressor d(bytes);
  // The Exif block comes before the frame: it is read even when what follows is damaged.
  (void)ReadHeader(d);
  return OrientationOf(d.info);
}

JpegSize UprightJpegSize(std::span<const std::uint8_t> bytes) {
  Decompressor d(bytes);
  if (!ReadHeader(d)) d.Fail();
  const int w = static_cast<int>(d.info.image_width), h = static_cast<int>(d.info.image_height);
  return Turned(OrientationOf(d.info)) ? JpegSize{h, w} : JpegSize{w, h};
}

Picture DecodeJpegPicture(std::span<const std::uint8_t> bytes, int eighths) {
  if (eighths != 1 && eighths != 2 && eighths != 4) eighths = 8;
  Decompressor d(bytes);
  if (!ReadHeader(d)) d.Fail();
  const int orientation = OrientationOf(d.info);
  const bool turned = Turned(orientation);
  const int fullW = static_cast<int>(d.info.image_width);
  const int fullH = static_cast<int>(d.info.image_height);
  if (fullW <= 0 || fullH <= 0) throw std::runtime_error("Empty JPEG image");
  // The size asked for, a side rounded up. The decoder reduces by the eighths that leave at
  // least that (as Qt's reader chooses them), and what it gives beyond is averaged down.
  const int wantW = static_cast<int>((std::int64_t{fullW} * eighths + 7) / 8);
  const int wantH = static_cast<int>((std::int64_t{fullH} * eighths + 7) / 8);
  const double factor = std::min(static_cast<double>(fullW) / wantW,
                                 static_cast<double>(fullH) / wantH);
  const int decodeEighths = std::clamp(static_cast<int>(std::ceil(8 / factor)), 1, 8);
  if (!CalculateOutput(d, decodeEighths)) d.Fail();
  Surface surface(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
  std::vector<std::uint8_t> cmyk;
  if (d.info.out_color_space == JCS_CMYK) cmyk.resize(std::size_t{d.info.output_width} * 4);
  if (!ReadRows(d, surface, cmyk.empty() ? nullptr : cmyk.data())) d.Fail();
  if (surface.Width() != wantW || surface.Height() != wantH) {
    Surface reduced(wantW, wantH);
    PaintBitmap(reduced, surface, {}, surface.Width(), surface.Height(), 0, 0, wantW, wantH, 0, 0,
                surface.Width(), surface.Height(), RasterOp::kSrcCopy);
    surface = std::move(reduced);
  }
  if (orientation != 1) surface = Upright(surface, orientation);
  return Picture::FromBitmap(std::move(surface), turned ? fullH : fullW, turned ? fullW : fullH);
}
