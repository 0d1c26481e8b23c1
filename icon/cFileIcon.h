#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "icon/dib.h"
#include "icon/ico_records.h"
#include "platform/picture.h"
#include "platform/surface.h"

class Module;

// What ResourceID holds: empty, a numeric identifier or a name.
using IconResourceId = std::variant<std::monostate, std::int32_t, std::string>;

// An in-memory icon file: header, directory and one data block per image, kept exactly as
// stored. Images are numbered from 1. Failures are raised as ClassError (platform/error.h).
class cFileIcon {
 public:
  static constexpr std::int32_t kErrorBase = static_cast<std::int32_t>(0x80040000);
  // AddImage takes widths and heights up to this; the directory stores each in one byte.
  static constexpr std::int32_t kMaxImageSide = 255;

  bool IsAnIconFile(const std::string& sFile) const;
  void CloneTo(cFileIcon& cThis) const;
  const std::string& Filename() const { return fileName_; }
  const IconResourceId& ResourceID() const { return resourceId_; }
  Picture IconPicture(const Surface& lHDC, std::int32_t nIndex) const;
  IconPtr IconHandle(const Surface& lHDC, std::int32_t nIndex) const;
  std::int32_t ImageCount() const;
  std::int32_t ImageWidth(std::int32_t nIndex) const;
  std::int32_t ImageHeight(std::int32_t nIndex) const;
  std::int32_t ImageColourCount(std::int32_t nIndex) const;
  std::int32_t ImageSize(std::int32_t nIndex) const;
  void RemoveImage(std::int32_t nIndex);
  void AddImage(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nColourCount);
  // Appends a finished image block (icon/icon_blocks.h) of a width x height image, 1 to 256
  // pixels a side, with `bitCount` bits a pixel. Refuses a second image of the same size and
  // bit count with 0x80040419 "Icon already exists.".
  void AddImageBlock(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                     std::vector<std::uint8_t> block);
  // One icon group of an executable or library: by number `lpID` when it is not 0, else by name.
  bool LoadIconFromEXE(const std::string& sFile, std::int32_t lpID = 0,
                       const std::string& lpName = "");
  // The same from a module already open, for tools that read many groups of one file; `why`,
  // when given, receives the reason behind a raised error in words.
  bool LoadIconFromEXE(const Module& module, std::int32_t lpID, const std::string& lpName,
                       std::string* why = nullptr);
  bool LoadIcon(const std::string& sFile);
  // Copy the image's colour table out of / into the caller's buffer (4 bytes an entry: blue,
  // green, red, reserved). A buffer shorter than the table is refused with error 9.
  void GetPalette(std::int32_t nIndex, std::span<std::uint8_t> lPtrMem) const;
  void SetPalette(std::int32_t nIndex, std::span<const std::uint8_t> lPtrMem);
  bool SaveIcon(const std::string& sFileName = "");
  void DrawIconImage(Surface& lHDC, std::int32_t nIndex, std::int32_t eType = 0, std::int32_t x = 0,
                     std::int32_t y = 0, std::int32_t lWidth = 0, std::int32_t lheight = 0,
                     std::uint32_t eRasterOp = RasterOp::kSrcCopy) const;
  void SetIconFromBitmap(const Surface& lHDC, std::int32_t nIndex, std::int32_t x = 0,
                         std::int32_t y = 0, bool bSetMaskUsingTransparentColour = false,
                         std::int32_t lTransparentColour = -1, const Surface* lMaskHDC = nullptr);

  // Read access to the stored records, for tools that list or inspect an icon.
  const IconHeader& Header() const { return header_; }
  const IconDirEntry& DirEntry(std::int32_t nIndex) const;
  std::span<const std::uint8_t> ImageData(std::int32_t nIndex) const;
  // True when the image's block holds PNG data rather than a bitmap.
  bool IsPngImage(std::int32_t nIndex) const;

  // The same checks and loading as IsAnIconFile and LoadIcon, on the bytes of a whole file.
  bool IsAnIconData(std::span<const std::uint8_t> bytes) const;
  void LoadIconFromMemory(std::span<const std::uint8_t> bytes, const std::string& sFile = "");
  // The bytes SaveIcon writes: blocks back to back after the directory.
  std::vector<std::uint8_t> IconFileBytes() const;

  // The decoded image, the right way up: its colour bits (eType 0) or its mask (transparent
  // white, opaque black). Empty when the block cannot be decoded; nothing outside the block is
  // read. DrawIconImage, IconHandle and IconPicture draw from this.
  Surface ImageBitmap(std::int32_t nIndex, std::int32_t eType = 0) const;
  // Each pixel's opacity (0 transparent to 255 opaque), top row first, at ImageBitmap's size:
  // a 32-bit image's own alpha, or a PNG image's. Empty when the image keeps its transparency
  // in the mask alone (fewer bits, or alpha bytes left at 0 throughout).
  std::vector<std::uint8_t> ImageOpacity(std::int32_t nIndex) const;

 private:
  std::size_t CheckIndex(std::int32_t nIndex) const;
  void BuildImageBitmap(Surface& lHDC, std::int32_t nIndex, std::int32_t eType, std::int32_t x,
                        std::int32_t y, std::int32_t lWidth, std::int32_t lheight,
                        std::uint32_t eRasterOp) const;
  void CloneFrom(const cFileIcon& source);
  // Adds an image at the end: every block moves one directory entry further, and the new block
  // lies behind the last one.
  void AppendImage(IconDirEntry entry, std::vector<std::uint8_t> block);

  std::string fileName_;
  IconResourceId resourceId_;
  IconHeader header_;
  std::vector<IconDirEntry> directory_;
  std::vector<std::vector<std::uint8_t>> blocks_;
};
