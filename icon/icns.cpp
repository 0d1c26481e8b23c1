// macOS icons (.icns): the entry walk, the image decoders and the writer.
#include "icon/icns.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "icon/icon_blocks.h"
#include "icon/icon_detail.h"
#include "icon/jpeg2000.h"
#include "platform/bytes.h"
#include "platform/checked.h"

namespace icns {
namespace {

// The four bytes that open an icns file and any icns file nested in an entry.
constexpr std::uint8_t kMagic[4] = {'i', 'c', 'n', 's'};
// Both the file header and every entry header have this size, and every stored length counts it.
constexpr std::size_t kHeader = 8;  // four-character type or magic, then a big-endian length

// The entry types that carry images (or their masks), with the side their type stands for.
struct Kind {
  // Four characters and a terminator, compared with an entry's type text.
  char type[5];
  int side;
  int scale;
  Storage storage;      // kRle24, kArgb and kMask are fixed by the type; kPng stands for "the
                        // data say": PNG, JPEG 2000, or (in the small ARGB types) "ARGB"
  const char* partner;  // an RLE entry's mask type, a mask's RLE type
};

// The run-length types and their masks name each other. A 1-bit indexed type names itself, since
// its mask follows its pixels in the same entry, and the 4- and 8-bit types of a side take that
// side's 1-bit type as their mask.
constexpr Kind kKinds[] = {
    {"is32", 16, 1, Storage::kRle24, "s8mk"}, {"il32", 32, 1, Storage::kRle24, "l8mk"},
    {"ih32", 48, 1, Storage::kRle24, "h8mk"}, {"it32", 128, 1, Storage::kRle24, "t8mk"},
    {"s8mk", 16, 1, Storage::kMask, "is32"},  {"l8mk", 32, 1, Storage::kMask, "il32"},
    {"h8mk", 48, 1, Storage::kMask, "ih32"},  {"t8mk", 128, 1, Storage::kMask, "it32"},
    {"icp4", 16, 1, Storage::kPng, nullptr},  {"icp5", 32, 1, Storage::kPng, nullptr},
    {"icp6", 64, 1, Storage::kPng, nullptr},  {"ic07", 128, 1, Storage::kPng, nullptr},
    {"ic08", 256, 1, Storage::kPng, nullptr}, {"ic09", 512, 1, Storage::kPng, nullptr},
    {"ic10", 1024, 2, Storage::kPng, nullptr}, {"ic11", 32, 2, Storage::kPng, nullptr},
    {"ic12", 64, 2, Storage::kPng, nullptr},  {"ic13", 256, 2, Storage::kPng, nullptr},
    {"ic14", 512, 2, Storage::kPng, nullptr}, {"ic04", 16, 1, Storage::kArgb, nullptr},
    {"ic05", 32, 1, Storage::kArgb, nullptr}, {"icsb", 18, 1, Storage::kArgb, nullptr},
    {"icsB", 36, 2, Storage::kArgb, nullptr}, {"sb24", 24, 1, Storage::kArgb, nullptr},
    {"SB24", 48, 2, Storage::kArgb, nullptr},
    {"ics#", 16, 1, Storage::kIndexed, "ics#"}, {"ICN#", 32, 1, Storage::kIndexed, "ICN#"},
    {"ich#", 48, 1, Storage::kIndexed, "ich#"}, {"ics4", 16, 1, Storage::kIndexed, "ics#"},
    {"icl4", 32, 1, Storage::kIndexed, "ICN#"}, {"ich4", 48, 1, Storage::kIndexed, "ich#"},
    {"ics8", 16, 1, Storage::kIndexed, "ics#"}, {"icl8", 32, 1, Storage::kIndexed, "ICN#"},
    {"ich8", 48, 1, Storage::kIndexed, "ich#"},
};

// Bits a pixel of a classic indexed type: its last character, '#' for 1.
int ClassicBits(std::string_view type) { return type[3] == '#' ? 1 : type[3] - '0'; }

// The classic system colours as 0xRRGGBB: sixteen for 4 bits; for 8 bits a cube of six levels a
// channel (white first, black left out), ten-step ramps of red, green, blue and grey, then black.
constexpr std::uint32_t kSixteen[16] = {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5,
                                        0x0000D4, 0x02ABEA, 0x1FB714, 0x006411, 0x562C05, 0x90713A,
                                        0xC0C0C0, 0x808080, 0x404040, 0x000000};
// Index 0 of the 8-bit cube is white and 214 is 0x000033, so the cube stops just before black.
// Indices 215 to 254 are four ramps of ten: red from 215, green from 225, blue from 235 and grey
// from 245; 255 is black. At 4 bits only the low four bits of the index are used.
std::uint32_t SystemColour(int bits, int index) {
  if (bits == 1) return index ? 0x000000 : 0xFFFFFF;
  if (bits == 4) return kSixteen[index & 15];
  if (index < 215) {
    const auto level = [](int k) { return static_cast<std::uint32_t>(0xFF - 0x33 * k); };
    return level(index / 36) << 16 | level(index / 6 % 6) << 8 | level(index % 6);
  }
  if (index == 255) return 0;
  constexpr std::uint32_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  const std::uint32_t v = kRamp[(index - 215) % 10];
  switch ((index - 215) / 10) {
    case 0:
      return v << 16;
    case 1:
      return v << 8;
    case 2:
      return v;
    default:
      return v << 16 | v << 8 | v;
  }
}

// Linear search; null for a type outside the table, whose entry StorageOf can still find nested.
const Kind* FindKind(std::string_view type) {
  for (const Kind& kind : kKinds)
    if (type == kind.type) return &kind;
  return nullptr;
}

// Opens the data of the small ARGB types; DecodeArgb skips it.
constexpr std::uint8_t kArgbTag[4] = {'A', 'R', 'G', 'B'};

// The size test comes first so memcmp never reads past data.
bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Bytes outside printable ASCII show as '?', so messages stay readable; comparisons that must tell
// such types apart use Entry::code.
std::string TypeText(std::span<const std::uint8_t> four) {
  std::string text;
  for (std::uint8_t c : four) text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return text;
}

// Labels are 1-based and name the holding entry when there is one: k = 4 inside entries[2] gives
// "entry 5 (T in entry 3 (U))", with T and U the two types, or "in the dark-mode variant" when the
// holder is the dark variant.
std::string Named(const std::vector<Entry>& entries, std::size_t k) {
  const Entry& e = entries[k];
  std::string in;
  if (e.within > 0) {
    const Entry& holder = entries[e.within - 1];
    in = holder.variant == "dark" ? " in the dark-mode variant"
                                  : " in entry " + std::to_string(e.within) + " (" + holder.type + ")";
  }
  return "entry " + std::to_string(k + 1) + " (" + e.type + in + ")";
}

// The entry of type `type` in the same icns file as `e` (nested files pair their own entries).
const Entry* Partner(const std::vector<Entry>& entries, const Entry& e, std::string_view type) {
  // Matching `within` keeps an image in a nested file from pairing with a mask in its parent; the
  // first match is taken.
  for (const Entry& candidate : entries)
    if (candidate.within == e.within && candidate.type == type) return &candidate;
  return nullptr;
}

// The entry's data without its header; ReadFileEntries checked that they lie in the file.
std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> bytes, const Entry& e) {
  return bytes.subspan(e.offset, e.length);
}

// What the data of an image type hold, by their first bytes.
Storage StorageOf(const Kind* kind, std::span<const std::uint8_t> data) {
  // An unknown type counts as nested only when its data open with the magic and hold a full
  // header, which lets ReadFileEntries read the inner length at offset 4. Other types are told
  // apart by signature; an RLE type without one stays RLE, and any other falls back to kPng so
  // that DecodePngEntry reports it.
  if (!kind) return StartsWith(data, kMagic) && data.size() >= kHeader ? Storage::kNested : Storage::kNone;
  if (kind->storage == Storage::kMask || kind->storage == Storage::kIndexed) return kind->storage;
  if (icon_detail::IsPngBlock(data)) return Storage::kPng;
  if (icon_detail::IsJpeg2000(data)) return Storage::kJpeg2000;
  if (StartsWith(data, kArgbTag)) return Storage::kArgb;
  return kind->storage == Storage::kRle24 ? Storage::kRle24 : Storage::kPng;
}

// Decodes `channels` run-length coded channels of `count` bytes each from `in`, one after the
// other, into every fourth byte of `out` from `first` on. A byte below 0x80 is followed by that
// many plus one bytes as they are; one from 0x80 up repeats the next byte that many less 125
// times.
void DecodeChannels(bytes::ByteReader& in, std::size_t count, int channels, int first,
                    RgbaBitmap& out, const std::string& name) {
  // Channels lie one after another in the input. Each code's bytes are read before anything is
  // written, so short data throw instead of copying, and a run that would pass the channel's
  // `count` bytes is refused before writing past the pixels: 0x81 repeats a byte 4 times, and 0x02
  // copies 3 bytes.
  for (int c = 0; c < channels; ++c) {
    std::uint8_t* target = out.pixels.data() + first + c;
    std::size_t filled = 0;
    while (filled < count) {
      const std::uint8_t code = in.u8();
      const bool run = code >= 0x80;
      const std::size_t n = run ? std::size_t{code} - 125 : std::size_t{code} + 1;
      const std::span<const std::uint8_t> literal = run ? in.bytes(1) : in.bytes(n);
      if (!in.ok()) throw IcnsError(name + " ends before its image does");
      if (n > count - filled)
        throw IcnsError(name + " has a run that passes the end of its channel");
      for (std::size_t k = 0; k < n; ++k, ++filled)
        target[filled * 4] = run ? literal[0] : literal[k];
    }
  }
}

RgbaBitmap DecodeRle24(std::span<const std::uint8_t> data, int side, bool leadingZeros,
                       const std::string& name) {
  // it32 data begin with four zero bytes.
  if (leadingZeros && data.size() >= 4 && bytes::U32(data, 0) == 0) data = data.subspan(4);
  RgbaBitmap out(side, side);
  const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  // Alpha starts at 255, so an entry without a mask stays opaque.
  for (std::size_t i = 0; i < count; ++i) out.pixels[i * 4 + 3] = 255;
  // Data exactly as long as the pixels are uncompressed: red, green, blue a pixel (or an unused
  // byte first).
  if (data.size() == count * 3 || data.size() == count * 4) {
    const std::size_t step = data.size() / count;
    for (std::size_t i = 0; i < count; ++i)
      std::copy_n(data.data() + i * step + (step - 3), 3, out.pixels.data() + i * 4);
    return out;
  }
  bytes::ByteReader in(data);
  DecodeChannels(in, count, 3, 0, out, name);
  return out;
}

RgbaBitmap DecodeArgb(std::span<const std::uint8_t> data, int side, const std::string& name) {
  RgbaBitmap out(side, side);
  const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  bytes::ByteReader in(data);
  // StorageOf gives kArgb only when the data open with the tag, so these four bytes are the tag.
  in.skip(sizeof kArgbTag);
  DecodeChannels(in, count, 1, 3, out, name);  // alpha first
  DecodeChannels(in, count, 3, 0, out, name);
  return out;
}

// Refuses an image declared wider or taller than kMaxSide before its decoder runs.
void CheckDeclared(int width, int height, const std::string& name, const char* kind) {
  if (width > kMaxSide || height > kMaxSide)
    throw IcnsError(name + " declares a " + kind + " image of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, more than " + std::to_string(kMaxSide));
}

RgbaBitmap DecodePngEntry(std::span<const std::uint8_t> data, const std::string& name) {
  if (!icon_detail::IsPngBlock(data))
    throw IcnsError(name + " is not a PNG image: its data begin with neither the PNG nor the "
                           "JPEG 2000 signature");
  // The PNG signature and the IHDR chunk header take 16 bytes, so bytes 16 and 20 hold the
  // big-endian width and height, capped at INT32_MAX so the cast to int stays positive. Shorter
  // data skip this check and are left to DecodePng. The message above names JPEG 2000 because kPng
  // is also where data with no known signature end up.
  if (data.size() >= 24)
    CheckDeclared(static_cast<int>(std::min<std::uint32_t>(bytes::U32BigEndian(data, 16), INT32_MAX)),
                  static_cast<int>(std::min<std::uint32_t>(bytes::U32BigEndian(data, 20), INT32_MAX)),
                  name, "PNG");
  icon_detail::DecodedPng png;
  if (!icon_detail::DecodePng(data, png)) throw IcnsError(name + " holds a damaged PNG image");
  RgbaBitmap out;
  out.width = png.width;
  out.height = png.height;
  out.pixels = std::move(png.rgba);
  return out;
}

// One byte of every pixel: channel c of R, G, B, A.
std::vector<std::uint8_t> Channel(const RgbaBitmap& image, int c) {
  std::vector<std::uint8_t> out(image.pixels.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = image.pixels[i * 4 + c];
  return out;
}

// The first `lone` bytes each as a literal of its own, then the shortest code this simple
// search finds.
std::vector<std::uint8_t> RleChannelWith(std::span<const std::uint8_t> c, std::size_t lone) {
  // A run of 3 to 130 equal bytes is written as 0x80 + run - 3, which the reader turns back into
  // run. A literal of up to 128 bytes is written as its length less one, stopping before three
  // equal bytes so that they start a run. {7,7,7,7,1,2} gives 0x81 7, then 0x01 1 2: five bytes.
  std::vector<std::uint8_t> out;
  const std::size_t n = c.size();
  std::size_t i = 0;
  for (; i < std::min(lone, n); ++i) {
    out.push_back(0);
    out.push_back(c[i]);
  }
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 130 && c[i + run] == c[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(0x80 + run - 3));
      out.push_back(c[i]);
      i += run;
      continue;
    }
    const std::size_t start = i;
    while (i < n && i - start < 128 && !(i + 2 < n && c[i] == c[i + 1] && c[i] == c[i + 2])) ++i;
    out.push_back(static_cast<std::uint8_t>(i - start - 1));
    out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(start),
               c.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return out;
}

// One uncompressed alpha byte per pixel, the length DecodeEntry requires of a mask.
std::vector<std::uint8_t> MaskEntry(const RgbaBitmap& image) { return Channel(image, 3); }

// Callers pass lengths that include the 8-byte header; the file's own length is written as 0 and
// patched at the end.
void PutType(std::vector<std::uint8_t>& out, std::string_view type, std::size_t length) {
  out.insert(out.end(), type.begin(), type.end());
  const auto v = static_cast<std::uint32_t>(length);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The PNG types written, by the side they stand for in pixels.
struct Written {
  const char* type;
  int side;
};
// Each side is written under every type that stands for it in kKinds, so a 32-pixel PNG goes out
// as both ic11 and icp5.
constexpr Written kPngTypes[] = {{"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},
                                 {"icp6", 64},  {"ic07", 128}, {"ic13", 256}, {"ic08", 256},
                                 {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
// Run-length entries are written only for 16 and 32 pixels, each followed by its mask type.
constexpr Written kRleTypes[] = {{"is32", 16}, {"il32", 32}};

RgbaBitmap DecodeIndexed(std::span<const std::uint8_t> bytes, const std::vector<Entry>& entries,
                        std::size_t k) {
  const Entry& e = entries[k];
  const std::size_t count = static_cast<std::size_t>(e.side) * static_cast<std::size_t>(e.side);
  // 32 x 32 at 4 bits needs 512 bytes; at 1 bit it needs 2 x 128 = 256, pixels then mask.
  const std::size_t need = count * static_cast<std::size_t>(e.bits) / 8;
  // A 1-bit entry holds its mask after its pixels.
  if (e.length < (e.bits == 1 ? 2 * need : need))
    throw IcnsError(Named(entries, k) + " holds " + std::to_string(e.length) + " bytes where its " +
                    std::to_string(e.side) + " x " + std::to_string(e.side) + " image of " +
                    std::to_string(e.bits) + " bits needs " +
                    std::to_string(e.bits == 1 ? 2 * need : need));
  const std::span<const std::uint8_t> data = DataOf(bytes, e);
  RgbaBitmap out(e.side, e.side);
  const int perByte = 8 / e.bits;
  for (std::size_t i = 0; i < count; ++i) {
    // Pixels are packed high bits first: at 4 bits, even pixels take the high nibble (shift 4) and
    // odd ones the low (shift 0).
    const int shift = 8 - e.bits * (1 + static_cast<int>(i % perByte));
    const int index = (data[i / perByte] >> shift) & ((1 << e.bits) - 1);
    const std::uint32_t colour = SystemColour(e.bits, index);
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = static_cast<std::uint8_t>(colour >> 16);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour);
    p[3] = 255;
  }
  // e.mask is set only when ReadEntries found its partner, so the lookup below finds an entry.
  if (e.mask.empty()) return out;
  const Entry& m = *Partner(entries, e, e.mask);
  const std::size_t maskBytes = count / 8;
  if (m.length < 2 * maskBytes)
    throw IcnsError(Named(entries, static_cast<std::size_t>(&m - entries.data())) + " holds " +
                    std::to_string(m.length) + " bytes where its image and mask need " +
                    std::to_string(2 * maskBytes));
  // The mask is the second half of the 1-bit partner's data; a clear bit, read high bit first,
  // makes the pixel transparent. For a 1-bit entry the partner is of its own type.
  const std::span<const std::uint8_t> mask = DataOf(bytes, m).subspan(maskBytes, maskBytes);
  for (std::size_t i = 0; i < count; ++i)
    if (!(mask[i / 8] & (0x80 >> (i % 8)))) out.pixels[i * 4 + 3] = 0;
  return out;
}

// The entries of the icns file at bytes[start, start + declared), its own header included,
// appended to `entries`; `within` numbers the entry that holds it (0 for the file itself).
// Nested files are read as they come, `depth` of them deep.
void ReadFileEntries(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t declared,
                     std::size_t within, int depth, std::vector<Entry>& entries) {
  // All nesting levels share `entries`, so kMaxEntries bounds the whole file. A nested entry is
  // pushed before its own entries are read, so they follow it with `within` pointing back to it.
  // The reader is opened on this file's declared extent only, so bytes past that length are never
  // read as entries. Beyond kMaxNesting levels a nested entry is listed but not opened.
  const std::string container =
      within == 0 ? "the file (" + std::to_string(declared) + " bytes)"
                  : "the icns file of " + Named(entries, within - 1) + " (" +
                        std::to_string(declared) + " bytes)";
  bytes::ByteReader in = bytes::ByteReader(bytes).at(start + kHeader, declared - kHeader);
  while (in.remaining() > 0) {
    if (entries.size() == kMaxEntries)
      throw IcnsError("the file holds more than " + std::to_string(kMaxEntries) + " entries");
    const std::string name = "entry " + std::to_string(entries.size() + 1);
    if (!in.has(kHeader))
      throw IcnsError(container.substr(0, container.rfind(" (")) + " ends inside the header of " +
                      name);
    Entry e;
    const std::size_t at = start + kHeader + in.offset();
    const std::span<const std::uint8_t> head = bytes.subspan(at, kHeader);
    e.type = TypeText(head.first(4));
    e.code = bytes::U32BigEndian(head, 0);
    e.within = within;
    const std::uint32_t length = bytes::U32BigEndian(head, 4);
    in.skip(kHeader);
    // A length below 8 could not cover its own header; refusing it also keeps length - kHeader
    // from wrapping.
    if (length < kHeader)
      throw IcnsError(name + " (" + e.type + ") gives a length of " + std::to_string(length) +
                      " bytes, less than its own header");
    // Used only in the message: where the entry would end, counted from this file's start.
    const CheckedInt end = CheckedInt(static_cast<std::int64_t>(at - start)) + length;
    if (!in.has(length - kHeader))
      throw IcnsError(name + " (" + e.type + ") runs to byte " + std::to_string(end.Saturated()) +
                      ", past the end of " + container);
    e.offset = at + kHeader;
    e.length = length - kHeader;
    in.skip(e.length);
    const Kind* kind = FindKind(e.type);
    e.storage = StorageOf(kind, DataOf(bytes, e));
    if (kind) {
      e.side = kind->side;
      e.scale = kind->scale;
      if (kind->storage == Storage::kIndexed) e.bits = ClassicBits(e.type);
    }
    if (e.storage == Storage::kNested) e.variant = e.code == kDarkVariant ? "dark" : e.type;
    entries.push_back(std::move(e));
    const Entry& added = entries.back();
    if (added.storage != Storage::kNested || depth + 1 > kMaxNesting) continue;
    const std::size_t self = entries.size();
    const std::uint32_t inner = bytes::U32BigEndian(DataOf(bytes, added), 4);
    // StorageOf made sure the data hold 8 bytes, so offset 4 is in range; the inner length must
    // cover its header and fit within the entry.
    if (inner < kHeader || inner > added.length)
      throw IcnsError(Named(entries, self - 1) + " holds an icns file whose header gives a length of " +
                      std::to_string(inner) + " bytes, where the entry has " +
                      std::to_string(added.length));
    ReadFileEntries(bytes, added.offset, inner, self, depth + 1, entries);
  }
}

}  // namespace

// Only the magic and a full header are checked, not the length the header gives.
bool IsIcnsData(std::span<const std::uint8_t> bytes) {
  return StartsWith(bytes, kMagic) && bytes.size() >= kHeader;
}

std::vector<Entry> ReadEntries(std::span<const std::uint8_t> bytes) {
  if (!StartsWith(bytes, kMagic))
    throw IcnsError("this is not a macOS icon: it does not begin with \"icns\"");
  if (bytes.size() < kHeader) throw IcnsError("the file ends inside its header");
  const std::uint32_t declared = bytes::U32BigEndian(bytes, 4);
  if (declared < kHeader)
    throw IcnsError("its header gives a length of " + std::to_string(declared) +
                    " bytes, less than the header itself");
  if (declared > bytes.size())
    throw IcnsError("the file is shorter than its header says (" + std::to_string(bytes.size()) +
                    " of " + std::to_string(declared) + " bytes)");
  std::vector<Entry> entries;
  ReadFileEntries(bytes, 0, declared, 0, 0, entries);
  // Masks are paired once every entry is read, so a mask stored after its image still pairs. Only
  // types in kKinds give kRle24 or kIndexed, so FindKind cannot return null here; e.mask is set
  // only when the partner exists in the same file.
  for (Entry& e : entries) {
    if (e.storage != Storage::kRle24 && e.storage != Storage::kIndexed) continue;
    const char* mask = FindKind(e.type)->partner;
    if (Partner(entries, e, mask)) e.mask = mask;
  }
  return entries;
}

RgbaBitmap DecodeEntry(std::span<const std::uint8_t> bytes, const std::vector<Entry>& entries,
                       std::size_t k) {
  // entries.at throws std::out_of_range for a k past the end.
  const Entry& e = entries.at(k);
  const std::string name = Named(entries, k);
  const std::span<const std::uint8_t> data = DataOf(bytes, e);
  switch (e.storage) {
    case Storage::kNone:
      throw IcnsError(name + " holds no image");
    case Storage::kNested:
      throw IcnsError(name + " holds an icns file of its own, whose entries are listed after it");
    case Storage::kMask:
      throw IcnsError(name + " is the mask of " + FindKind(e.type)->partner +
                      ", not an image of its own");
    case Storage::kPng:
      return DecodePngEntry(data, name);
    case Storage::kJpeg2000: {
      icon_detail::Jpeg2000Header header;
      // A readable JPEG 2000 header is checked against kMaxSide first. The decoder also gets
      // kMaxSide, and its errors come back as IcnsError naming the entry.
      if (icon_detail::ReadJpeg2000Header(data, header))
        CheckDeclared(header.width, header.height, name, "JPEG 2000");
      try {
        return icon_detail::DecodeJpeg2000(data, kMaxSide);
      } catch (const std::runtime_error& error) {
        throw IcnsError(name + ": " + error.what());
      }
    }
    case Storage::kArgb:
      return DecodeArgb(data, e.side, name);
    case Storage::kIndexed:
      return DecodeIndexed(bytes, entries, k);
    case Storage::kRle24:
      break;
  }
  RgbaBitmap image = DecodeRle24(data, e.side, e.type == "it32", name);
  if (e.mask.empty()) return image;
  const Entry* m = Partner(entries, e, e.mask);
  const std::size_t count = image.pixels.size() / 4;
  // The mask entry must hold exactly one byte per pixel: 1024 for a 32 x 32 image.
  if (m->length != count)
    throw IcnsError(Named(entries, static_cast<std::size_t>(m - entries.data())) + " holds " +
                    std::to_string(m->length) + " bytes where its " + std::to_string(e.side) +
                    " x " + std::to_string(e.side) + " mask needs " + std::to_string(count));
  const std::span<const std::uint8_t> alpha = DataOf(bytes, *m);
  for (std::size_t i = 0; i < count; ++i) image.pixels[i * 4 + 3] = alpha[i];
  return image;
}

// Reads sides without decoding: a PNG's from its IHDR, a JPEG 2000's from its header, and others
// from the type; an empty Declared when there is nothing to read.
Declared DeclaredSize(std::span<const std::uint8_t> bytes, const Entry& entry) {
  const std::span<const std::uint8_t> data = DataOf(bytes, entry);
  switch (entry.storage) {
    case Storage::kPng:
      if (!icon_detail::IsPngBlock(data) || data.size() < 24) return {};
      return {static_cast<int>(std::min<std::uint32_t>(bytes::U32BigEndian(data, 16), INT32_MAX)),
              static_cast<int>(std::min<std::uint32_t>(bytes::U32BigEndian(data, 20), INT32_MAX))};
    case Storage::kJpeg2000: {
      icon_detail::Jpeg2000Header header;
      if (!icon_detail::ReadJpeg2000Header(data, header)) return {};
      return {header.width, header.height};
    }
    case Storage::kNone:
    case Storage::kNested:
      return {};
    default:
      return {entry.side, entry.side};
  }
}

const std::vector<int>& WrittenSides() {
  // The sides kRleTypes and kPngTypes are written for; IcnsFileBytes requires an image of each.
  // The static keeps the returned reference valid.
  static const std::vector<int> sides{16, 32, 64, 128, 256, 512, 1024};
  return sides;
}

std::vector<std::uint8_t> RleChannel(std::span<const std::uint8_t> channel) {
  return RleChannelWith(channel, 0);
}

std::vector<std::uint8_t> Rle24Entry(const RgbaBitmap& image) {
  const std::size_t count = image.pixels.size() / 4;
  std::vector<std::uint8_t> channels[3];
  for (int c = 0; c < 3; ++c) channels[c] = Channel(image, c);
  // Readers take data exactly as long as the pixels for uncompressed ones: a code of that length
  // is made longer by writing its first bytes as literals of their own.
  for (std::size_t lone = 0;; ++lone) {
    std::vector<std::uint8_t> out = RleChannelWith(channels[0], lone);
    for (int c = 1; c < 3; ++c) {
      const std::vector<std::uint8_t> more = RleChannel(channels[c]);
      out.insert(out.end(), more.begin(), more.end());
    }
    // A 16 x 16 entry of 768 or 1024 bytes would be read as uncompressed, so another leading
    // literal is tried until the total length differs; only the red channel gets them.
    if (out.size() != count * 3 && out.size() != count * 4) return out;
  }
}

// Each image must be side x side with 4 bytes a pixel and carry a PNG. A later image of a side
// replaces an earlier one, and sides that are not written are accepted and left out. The file
// header goes out with length 0, then the run-length entries with their masks, then the PNG
// entries. The total is then patched in big-endian at bytes 4 to 7, which is why a file past
// UINT32_MAX is refused.
std::vector<std::uint8_t> IcnsFileBytes(std::span<const SideImage> images) {
  std::map<int, const SideImage*> bySide;
  for (const SideImage& image : images) {
    if (image.pixels.width != image.side || image.pixels.height != image.side ||
        image.pixels.pixels.size() != static_cast<std::size_t>(image.side) * image.side * 4 ||
        !icon_detail::IsPngBlock(image.png))
      throw std::invalid_argument("an icns image is not of its side, or has no PNG");
    bySide[image.side] = &image;
  }
  for (int side : WrittenSides())
    if (!bySide.count(side)) throw std::invalid_argument("an icns side has no image");
  std::vector<std::uint8_t> out;
  PutType(out, "icns", 0);
  for (const Written& w : kRleTypes) {
    const RgbaBitmap& pixels = bySide[w.side]->pixels;
    const std::vector<std::uint8_t> colour = Rle24Entry(pixels);
    const std::vector<std::uint8_t> mask = MaskEntry(pixels);
    PutType(out, w.type, kHeader + colour.size());
    out.insert(out.end(), colour.begin(), colour.end());
    PutType(out, FindKind(w.type)->partner, kHeader + mask.size());
    out.insert(out.end(), mask.begin(), mask.end());
  }
  for (const Written& w : kPngTypes) {
    const std::vector<std::uint8_t>& png = bySide[w.side]->png;
    PutType(out, w.type, kHeader + png.size());
    out.insert(out.end(), png.begin(), png.end());
  }
  if (out.size() > UINT32_MAX) throw std::invalid_argument("the icns file outgrows 4 GB");
  const auto total = static_cast<std::uint32_t>(out.size());
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(total >> (24 - 8 * k));
  return out;
}

// Reports problems as findings numbered by entry (0 for the file) instead of throwing; a file that
// ReadEntries refuses gives one finding. Decoding errors of single entries, duplicate types within
// one file, masks without images, sizes differing from the type's side and run-length images
// without masks each become findings, and the walk goes on.
std::vector<Finding> CheckIcnsFile(std::span<const std::uint8_t> bytes) {
  std::vector<Finding> findings;
  std::vector<Entry> entries;
  try {
    entries = ReadEntries(bytes);
  } catch (const IcnsError& error) {
    return {{0, error.what()}};
  }
  // ReadEntries succeeded, so the file holds 8 bytes and this read is in range; bytes past the
  // declared length are never read as entries.
  const std::size_t declared = bytes::U32BigEndian(bytes, 4);
  if (bytes.size() > declared)
    findings.push_back({0, std::to_string(bytes.size() - declared) +
                               " bytes follow the length its header gives"});
  bool anyImage = false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const int n = static_cast<int>(k + 1);
    // Only the first earlier entry of the same code in the same file is reported.
    for (std::size_t j = 0; j < k; ++j)
      if (entries[j].code == e.code && entries[j].within == e.within) {
        findings.push_back({n, Named(entries, k) + " repeats the type of entry " +
                                   std::to_string(j + 1) + "; readers take one of them"});
        break;
      }
    if (e.storage == Storage::kMask) {
      const char* image = FindKind(e.type)->partner;
      if (!Partner(entries, e, image))
        findings.push_back({n, Named(entries, k) + " is a mask without its image (" + image + ")"});
      continue;
    }
    if (e.storage == Storage::kNone || e.storage == Storage::kNested) continue;
    anyImage = true;
    try {
      const RgbaBitmap image = DecodeEntry(bytes, entries, k);
      if (image.width != e.side || image.height != e.side)
        findings.push_back({n, Named(entries, k) + " holds a " + std::to_string(image.width) +
                                   " x " + std::to_string(image.height) +
                                   " image where its type stands for " + std::to_string(e.side) +
                                   " x " + std::to_string(e.side)});
    } catch (const IcnsError& error) {
      findings.push_back({n, error.what()});
    }
    if (e.storage == Storage::kRle24 && e.mask.empty())
      findings.push_back({n, Named(entries, k) + " has no mask entry (" +
                                 FindKind(e.type)->partner +
                                 "): readers draw it without transparency"});
  }
  if (!anyImage) findings.push_back({0, "the file holds no image"});
  return findings;
}

}  // namespace icns
