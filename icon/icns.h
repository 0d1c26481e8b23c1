#pragma once

// macOS icons (.icns): a big-endian header ("icns", the file's length) and entries, each a
// four-character type, its length (header included) and its data. An image is stored as PNG or
// JPEG 2000 (the modern types), as 24-bit colour in a run-length code beside an 8-bit mask entry
// of its own (is32/s8mk and their kin), as "ARGB" and four run-length coded channels
// (ic04, ic05), or, in the oldest files, as 1-, 4- or 8-bit pixels (ICN#, icl4, icl8 and kin).
// An entry may hold a whole icns file of its own (the dark-mode variant does, and the older
// tile, over, open and drop states): its entries are read too, listed after it. Entries that
// carry no image (a table of contents, a version) are listed and passed over.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "icon/icon_formats.h"
#include "platform/rgba.h"

namespace icns {

// The largest image side read; larger declared sizes are refused before any decoding.
inline constexpr int kMaxSide = 1024;
// More entries than any real icon file holds; a file that says more is refused.
inline constexpr std::size_t kMaxEntries = 10000;

// One line that says what is wrong with the file or with one of its images.
class IcnsError : public IconFormatError {
 public:
  using IconFormatError::IconFormatError;
};

// What an entry holds, told from its type and the first bytes of its data.
enum class Storage {
  kPng,
  kJpeg2000,
  kRle24,  // red, green and blue run-length coded channels; the mask is another entry
  kArgb,   // "ARGB", then the four run-length coded channels
  kMask,   // 8-bit alpha of an RLE entry
  kIndexed,  // 1, 4 or 8 bits a pixel in the classic system colours; the mask is the second
             // half of the 1-bit entry of the same size (ICN# for icl4 and icl8)
  kNested,  // a whole icns file of its own, whose entries follow this one in the list
  kNone,   // no image (table of contents, version, a type this program does not know)
};

// The type of the entry that holds the dark-mode variant of the icon, as a nested icns file.
inline constexpr std::uint32_t kDarkVariant = 0xFDD92FA8;
// How deep nested icns files are followed; deeper ones are listed and not opened.
inline constexpr int kMaxNesting = 4;

struct Entry {
  std::string type;          // four characters, as stored (unprintable bytes shown as '?')
  std::uint32_t code = 0;    // the type as a big-endian number
  std::size_t offset = 0;    // of the data, past the entry's 8-byte header
  std::size_t length = 0;    // of the data
  Storage storage = Storage::kNone;
  int side = 0;              // the side in pixels its type stands for; 0 when the type says none
  int scale = 1;             // 2 for the @2x types (their side counts pixels, not points)
  int bits = 32;             // 1, 4 or 8 for the classic indexed types
  std::string mask;          // an RLE or indexed entry's mask type ("s8mk"), when the file holds it
  // Of an entry in a nested icns file: the number (from 1, in this list) of the entry that holds
  // it; 0 for the file's own entries. Types pair (an image with its mask) within one file only.
  std::size_t within = 0;
  std::string variant;       // of a kNested entry: "dark" for the dark-mode one, else its type
};

// Whether the bytes begin as a macOS icon.
bool IsIcnsData(std::span<const std::uint8_t> bytes);

// The entries of the file in file order, each nested file's entries right after the entry that
// holds them. Throws IcnsError (one line) for a file, nested ones included, whose header or entry
// lengths overrun it or each other, or that holds more than kMaxEntries entries in all.
std::vector<Entry> ReadEntries(std::span<const std::uint8_t> bytes);

// Entry `entry`'s image, 8-bit straight RGBA; a mask entry is drawn as its alpha over black.
// Throws IcnsError for an entry without an image, a PNG entry that is not a PNG, a run that
// passes the end of its channel, a declared size over kMaxSide, a mask of the wrong length, or
// data the decoder refuses.
RgbaBitmap DecodeEntry(std::span<const std::uint8_t> bytes, const std::vector<Entry>& entries,
                       std::size_t entry);

// The width and height the entry's data declares (a PNG's or JPEG 2000 header), or its type's
// side for the run-length coded kinds; {0, 0} when it says none or cannot be read.
struct Declared {
  int width = 0;
  int height = 0;
};
Declared DeclaredSize(std::span<const std::uint8_t> bytes, const Entry& entry);

// Writing. The sides of the set macOS uses, and the entries each is stored under: PNG for every
// type (16 to 1024, @2x included), and 24-bit run-length coded colour with an 8-bit mask for 16
// and 32, which older readers need.
const std::vector<int>& WrittenSides();
struct SideImage {
  int side = 0;
  RgbaBitmap pixels;               // side x side
  std::vector<std::uint8_t> png;  // the same picture PNG-encoded
};
// The file of those images, one for each of WrittenSides(). Throws std::invalid_argument when
// one is missing or not of its side.
std::vector<std::uint8_t> IcnsFileBytes(std::span<const SideImage> images);

// The run-length code of one channel and of a whole RLE entry (red, green, blue channels).
std::vector<std::uint8_t> RleChannel(std::span<const std::uint8_t> channel);
std::vector<std::uint8_t> Rle24Entry(const RgbaBitmap& image);

// Findings about an icns file as a whole: what other readers will trip over. Empty when sound.
struct Finding {
  int entry = 0;  // numbered from 1 in file order, or 0 for the file
  std::string text;
};
std::vector<Finding> CheckIcnsFile(std::span<const std::uint8_t> bytes);

}  // namespace icns
