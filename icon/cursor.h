#pragma once

// Cursor files: the icon file's layout with type 2, each directory entry carrying the image's
// hotspot where an icon's carries planes and bit count. The images are the icon's own blocks, so
// reading hands them to a cFileIcon to draw, and writing takes them from one.

#include <cstdint>
#include <span>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/ico_records.h"
#include "icon/icon_formats.h"

// A cursor's side is stored in a directory byte, as an icon's is.
inline constexpr int kMaxCursorSide = kMaxIconImageSide;
// More images than this in one cursor file are refused, as more frames are in an animated one.
inline constexpr std::int32_t kMaxCursorImages = 10'000;
// What the images of one cursor file, or of all the frames of an animated cursor, may declare
// together: 512 images of 256 x 256, far beyond any cursor set. Entries may share one small
// block, so a file of a few kilobytes could otherwise ask for minutes of drawing.
inline constexpr std::int64_t kMaxCursorPixels = std::int64_t{32} << 20;

struct CursorFile {
  IconFormat format = IconFormat::Cur;  // Ico when an animated cursor's frame is an icon file
  std::vector<IconDirEntry> entries;    // the directory as stored
  std::vector<ico::Hotspot> hotspots;   // one an image; 0,0 for an icon's
  cFileIcon images;                     // the same images, as an icon holds them
  std::int64_t pixels = 0;              // that its images declare together, as drawn
};

// Reads a cursor file; with `iconToo`, an icon file as well (a frame of an animated cursor may
// be either). Throws IconFormatError with one line for a file that is neither, a directory or
// block that overruns the file, an image declared larger than 256 pixels or a hotspot outside
// its image, more than kMaxCursorImages images, or images of more than kMaxCursorPixels together.
// A block that cannot be decoded is kept; drawing it fails on its own.
CursorFile ReadCursor(std::span<const std::uint8_t> bytes, bool iconToo = false);

// The hotspot of a largest x largest image moved to a width x height one: scaled, rounded and
// kept inside the image.
ico::Hotspot ScaleHotspot(ico::Hotspot atLargest, int largest, int width, int height);

// The side of the icon's largest image.
int LargestSide(const cFileIcon& images);

// The hotspot given for the icon's largest image, scaled to each of its images.
std::vector<ico::Hotspot> ScaledHotspots(const cFileIcon& images, ico::Hotspot atLargest);

// The icon's images written as a cursor file, with one hotspot an image.
std::vector<std::uint8_t> CursorFileBytes(const cFileIcon& images,
                                          std::span<const ico::Hotspot> hotspots);
