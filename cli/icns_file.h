#pragma once

// macOS icons (.icns) in info, render and check, once the file's first bytes have said it is one.

#include <cstdint>
#include <string>
#include <vector>

#include "icon/icns.h"
#include "icon/icon_check.h"
#include "platform/rgba.h"

struct IcnsFileRead {
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::vector<icns::Entry> entries;
};
// The file and its entries; a CliFailure naming it when it cannot be read or its entries overrun.
IcnsFileRead ReadIcnsFile(const std::string& path);

// info: the file's entries, one line each; status 1, after the list, when an image is damaged.
int PrintIcnsInfo(const std::string& path);

// Entry `n` (from 1, as info numbers them) as a picture with alpha, or its mask (white where the
// image is transparent, black elsewhere); a CliFailure naming the file and the entry otherwise.
RgbaBitmap IcnsEntryImage(const IcnsFileRead& file, std::int32_t n, bool mask);
// The numbers of the entries that hold images.
std::vector<std::int32_t> IcnsImageEntries(const IcnsFileRead& file);

// check's findings, each a line about the file (the entry it names in its text).
std::vector<IconFinding> IcnsFindings(std::span<const std::uint8_t> bytes);
