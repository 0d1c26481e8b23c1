/*
 * Reads a macOS icon file once into an IcnsFileRead, which holds its bytes and the entry list
 * icns::ReadEntries finds, and serves the info, render and check commands from it. PrintIcnsInfo
 * prints one line per entry and decodes each image entry so that damage shows up. IcnsImageEntries
 * and IcnsEntryImage number entries from 1, as info does, so a number read from info picks the
 * same entry. Read and decode errors become CliFailures through Fail, which names the file.
 */
#include "cli/icns_file.h"

#include <fstream>
#include <iostream>

#include "cli/inputs.h"
#include "cli/messages.h"
#include "convert/convert.h"
#include "icon/icon_formats.h"
#include "platform/files.h"

namespace {

// The word info prints after data= for an entry's storage; kNone, and any value the switch does
// not list, gives "none".
const char* StorageWord(icns::Storage storage) {
  switch (storage) {
    case icns::Storage::kPng:
      return "png";
    case icns::Storage::kJpeg2000:
      return "jpeg2000";
    case icns::Storage::kRle24:
      return "rle";
    case icns::Storage::kArgb:
      return "argb";
    case icns::Storage::kMask:
      return "mask";
    case icns::Storage::kIndexed:
      return "indexed";
    case icns::Storage::kNested:
      return "icns";
    case icns::Storage::kNone:
      break;
  }
  return "none";
}

// Entries that decode to a picture: not empty, not a bare mask and not a nested icns. The others
// get only data= and variant= in info and are left out of IcnsImageEntries.
bool HoldsImage(const icns::Entry& e) {
  return e.storage != icns::Storage::kNone && e.storage != icns::Storage::kMask &&
         e.storage != icns::Storage::kNested;
}

}  // namespace

IcnsFileRead ReadIcnsFile(const std::string& path) {
  FileContents file = ReadInput(path);
  // The bytes are moved into the result; DecodeEntry and DeclaredSize later take them together
  // with the entries.
  IcnsFileRead read{path, std::move(file.bytes), {}};
  try {
    read.entries = icns::ReadEntries(read.bytes);
  } catch (const icns::IcnsError& e) {
    // Fail throws, so a file whose entries cannot be listed never reaches the return.
    Fail(ShownName(path), e);
  }
  return read;
}

int PrintIcnsInfo(const std::string& path) {
  const IcnsFileRead file = ReadIcnsFile(path);
  std::cout << "format: " << IconFormatName(IconFormat::Icns) << "\n"
            << "entries: " << file.entries.size() << "\n";
  // Only the first decode error is kept; it becomes the single failure message printed after the
  // whole list.
  std::string damage;
  for (std::size_t k = 0; k < file.entries.size(); ++k) {
    const icns::Entry& e = file.entries[k];
    std::cout << k + 1 << ": type=" << e.type;
    if (HoldsImage(e)) {
      // Decoded, so that a damaged image is found here and not only when drawn.
      try {
        const RgbaBitmap image = icns::DecodeEntry(file.bytes, file.entries, k);
        std::cout << " width=" << image.width << " height=" << image.height;
      } catch (const icns::IcnsError& error) {
        // A damaged image still gets its line, with the size its entry declares instead of a
        // decoded one, and the word damaged.
        const icns::Declared declared = icns::DeclaredSize(file.bytes, e);
        std::cout << " width=" << declared.width << " height=" << declared.height << " damaged";
        if (damage.empty()) damage = error.what();
      }
      // Scale is printed only for 2, and bits only when not 32, so the common line stays short.
      if (e.scale == 2) std::cout << " scale=2";
      if (e.bits != 32) std::cout << " bits=" << e.bits;
      std::cout << " data=" << StorageWord(e.storage);
      if (!e.mask.empty()) std::cout << " mask=" << e.mask;
    } else {
      std::cout << " data=" << StorageWord(e.storage);
      if (!e.variant.empty()) std::cout << " variant=" << e.variant;
    }
    if (e.within > 0) std::cout << " in=" << e.within;
    std::cout << " size=" << e.length << " offset=" << e.offset << "\n";
  }
  if (damage.empty()) return 0;
  std::cout.flush();
  PrintMessage(FailureText(ShownName(path), damage));
  return 1;
}

// Each number is the entry's position k + 1, not a count of images: for entries image, mask, image
// it gives 1 and 3.
std::vector<std::int32_t> IcnsImageEntries(const IcnsFileRead& file) {
  std::vector<std::int32_t> numbers;
  for (std::size_t k = 0; k < file.entries.size(); ++k)
    if (HoldsImage(file.entries[k])) numbers.push_back(static_cast<std::int32_t>(k + 1));
  return numbers;
}

QImage IcnsEntryImage(const IcnsFileRead& file, std::int32_t n, bool mask) {
  const std::size_t count = file.entries.size();
  // n is checked against all entries, not only image entries. With 3 entries and n = 5 the message
  // ends "the file has 3 entries, 1 to 3".
  if (n < 1 || static_cast<std::size_t>(n) > count)
    Fail(file.path, "there is no entry " + std::to_string(n) + ": the file has " +
                        std::to_string(count) +
                        (count == 1 ? " entry, 1" : " entries, 1 to " + std::to_string(count)));
  RgbaBitmap image;
  try {
    image = icns::DecodeEntry(file.bytes, file.entries, static_cast<std::size_t>(n - 1));
  } catch (const icns::IcnsError& e) {
    Fail(file.path, e);
  }
  if (mask) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      // Mask mode makes every pixel opaque: white (255) where alpha was 0, black for any other
      // alpha, so alpha 1 already gives black.
      const std::uint8_t v = image.pixels[i + 3] == 0 ? 255 : 0;
      image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = v;
      image.pixels[i + 3] = 255;
    }
  }
  return ImageFromRgba(image);
}

std::vector<IconFinding> IcnsFindings(std::span<const std::uint8_t> bytes) {
  std::vector<IconFinding> findings;
  // Each finding is passed on with 0 as its first member; the entry it concerns is named in its
  // text.
  for (const icns::Finding& f : icns::CheckIcnsFile(bytes)) findings.push_back({0, f.text});
  return findings;
}
