// JPEG 2000 images decoded with OpenJPEG, from memory.
#include "icon/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace icon_detail {
namespace {

// The signature box that opens a JP2 file; a bare codestream instead opens with the two markers
// below.
constexpr std::uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// OpenJPEG reads through callbacks; this is the memory they read.
struct Source {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

// At the end of the data it returns (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream;
// otherwise it copies up to count bytes and advances.
OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<Source*>(user);
  const std::size_t left = s->data.size() - s->at;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, left);
  std::memcpy(buffer, s->data.data() + s->at, n);
  s->at += n;
  return n;
}
// Moves by at most the distance to either end and returns the distance moved: skipping 10 with 4
// bytes left moves 4 and returns 4.
OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<Source*>(user);
  if (count < 0) {
    const std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-count), s->at);
    s->at -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->data.size() - s->at);
  s->at += n;
  return static_cast<OPJ_OFF_T>(n);
}
// Positions from 0 to the data's size are accepted, so the end itself is a valid place to stand.
OPJ_BOOL Seek(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<Source*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > s->data.size()) return OPJ_FALSE;
  s->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// The library's own words stay here: the caller gets one line of ours.
void Quiet(const char*, void*) {}

// Frees whichever of the three OpenJPEG objects were made, so every early return or throw in the
// callers releases them; the stream reads source through a pointer to it, so a Codec must stay
// where it is once opened.
struct Codec {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  Source source;
  ~Codec() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
};

// Opens the data and reads its header into `c.image`; false when it cannot.
bool OpenHeader(std::span<const std::uint8_t> data, Codec& c) {
  // The leading bytes choose the JP2 or the raw codestream decoder; data with neither are refused
  // before any library call.
  const bool jp2 = StartsWith(data, kJp2Signature);
  if (!jp2 && !StartsWith(data, kCodestreamStart)) return false;
  c.source.data = data;
  c.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!c.codec) return false;
  opj_set_info_handler(c.codec, Quiet, nullptr);
  opj_set_warning_handler(c.codec, Quiet, nullptr);
  opj_set_error_handler(c.codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(c.codec, &parameters)) return false;
  c.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  if (!c.stream) return false;
  opj_stream_set_read_function(c.stream, Read);
  opj_stream_set_skip_function(c.stream, Skip);
  opj_stream_set_seek_function(c.stream, Seek);
  opj_stream_set_user_data(c.stream, &c.source, nullptr);
  opj_stream_set_user_data_length(c.stream, data.size());
  return opj_read_header(c.stream, c.codec, &c.image) && c.image != nullptr;
}

// Widened to 64 bits, so an end before the start gives a negative side rather than a huge unsigned
// one, which the callers refuse.
std::int64_t Side(OPJ_UINT32 from, OPJ_UINT32 to) {
  return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
}

// A component's sample at index i, brought to 8 bits.
std::uint8_t Sample(const opj_image_comp_t& comp, std::size_t i) {
  std::int64_t v = comp.data[i];
  // A signed sample is moved up by half its range: a 12-bit -2048 becomes 0 and 2047 becomes 4095.
  if (comp.sgnd) v += std::int64_t{1} << (comp.prec - 1);
  const std::int64_t top = (std::int64_t{1} << comp.prec) - 1;
  v = std::clamp<std::int64_t>(v, 0, top);
  // Scaled to 0..255 with rounding, except 8-bit samples, which pass as they are: a 12-bit 2048
  // gives (2048 * 255 + 2047) / 4095 = 128.
  return static_cast<std::uint8_t>(comp.prec == 8 ? v : (v * 255 + top / 2) / top);
}

}  // namespace

bool IsJpeg2000(std::span<const std::uint8_t> data) {
  return StartsWith(data, kJp2Signature) || StartsWith(data, kCodestreamStart);
}

bool ReadJpeg2000Header(std::span<const std::uint8_t> data, Jpeg2000Header& header) {
  Codec c;
  if (!OpenHeader(data, c)) return false;
  const std::int64_t w = Side(c.image->x0, c.image->x1), h = Side(c.image->y0, c.image->y1);
  // Both sides must be positive and fit an int.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  header = {static_cast<int>(w), static_cast<int>(h)};
  return true;
}

RgbaBitmap DecodeJpeg2000(std::span<const std::uint8_t> data, int maxSide) {
  Codec c;
  if (!OpenHeader(data, c)) throw std::runtime_error("its JPEG 2000 header cannot be read");
  const std::int64_t w = Side(c.image->x0, c.image->x1), h = Side(c.image->y0, c.image->y1);
  if (w <= 0 || h <= 0) throw std::runtime_error("its JPEG 2000 image has no pixels");
  // Up to here only the header has been read, so an oversized image or an unsupported component
  // count or colour space costs no decoding.
  if (w > maxSide || h > maxSide)
    throw std::runtime_error("its JPEG 2000 image measures " + std::to_string(w) + " x " +
                             std::to_string(h) + " pixels, more than " + std::to_string(maxSide));
  const OPJ_UINT32 count = c.image->numcomps;
  if (count < 1 || count > 4)
    throw std::runtime_error("its JPEG 2000 image has " + std::to_string(count) +
                             " components; 1 to 4 are read");
  if (c.image->color_space == OPJ_CLRSPC_SYCC || c.image->color_space == OPJ_CLRSPC_EYCC ||
      c.image->color_space == OPJ_CLRSPC_CMYK)
    throw std::runtime_error("its JPEG 2000 image is not in RGB or grey");
  if (!opj_decode(c.codec, c.stream, c.image) || !opj_end_decompress(c.codec, c.stream))
    throw std::runtime_error("its JPEG 2000 data are damaged");
  // Every component whole, at full resolution, with samples of 1 to 16 bits.
  for (OPJ_UINT32 k = 0; k < count; ++k) {
    const opj_image_comp_t& comp = c.image->comps[k];
    // Each component must cover the whole canvas at one sample a pixel, so the loop below can
    // index all of them with one pixel index.
    if (comp.dx != 1 || comp.dy != 1 || comp.w != w || comp.h != h || comp.data == nullptr ||
        comp.prec < 1 || comp.prec > 16 || comp.factor != 0)
      throw std::runtime_error("its JPEG 2000 components are subsampled or incomplete");
  }
  RgbaBitmap out(static_cast<int>(w), static_cast<int>(h));
  const opj_image_comp_t* comps = c.image->comps;
  // One component is grey, two are grey and alpha, three are RGB and four are RGBA; alpha is
  // always the last component, and grey is copied into green and blue.
  const bool colour = count >= 3;
  const bool alpha = count == 2 || count == 4;
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = Sample(comps[0], i);
    p[1] = colour ? Sample(comps[1], i) : p[0];
    p[2] = colour ? Sample(comps[2], i) : p[0];
    // With no alpha component every pixel is opaque.
    p[3] = alpha ? Sample(comps[count - 1], i) : 255;
  }
  return out;
}

}  // namespace icon_detail
