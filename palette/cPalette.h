#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class cFileIcon;

// One palette colour: red, green, blue, reserved.
struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t reserved = 0;
};
static_assert(sizeof(PaletteEntry) == 4);

// An ordered list of colours, numbered from 1, stored back to back. Failures are raised as
// ClassError (platform/error.h) with the platform's numbers (9, 13, 6, file errors).
class cPalette {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
  std::uint8_t Red(std::int32_t iIndex) const;
  std::uint8_t Green(std::int32_t iIndex) const;
  std::uint8_t Blue(std::int32_t iIndex) const;
  void Red(std::int32_t iIndex, std::uint8_t bRed);
  void Green(std::int32_t iIndex, std::uint8_t bGreen);
  void Blue(std::int32_t iIndex, std::uint8_t bBlue);
  bool SaveToJASCFile(std::string sFileName) const;
  bool LoadFromJASCFile(const std::string& sFileName);

  void AddColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  void CreateHalftone();
  void CreateFiveLevelCube();
  void CreateBlackWhite();
  void CreateSixteenColour();
  std::int32_t ClosestIndex(std::int32_t red, std::int32_t green, std::int32_t blue) const;
  void GetFromIcon(cFileIcon& icon, std::int32_t nIndex);
  void SetToIcon(cFileIcon& icon, std::int32_t nIndex) const;

  std::span<const PaletteEntry> Entries() const { return entries_; }

  // The text SaveToJASCFile writes, and the reading LoadFromJASCFile does once the file is in
  // memory; public so that tools and the fuzzer can use them without a file.
  std::string JASCText() const;
  bool LoadFromJASCText(std::string_view text);

  // One item of a colour line as a byte: "C"-locale decimal, rounded half to even; error 13 for
  // text that is not a number, 6 for a value outside 0..255.
  static std::uint8_t JASCItemToByte(std::string_view item);

 private:
  void SetDarkStandardColours(std::int32_t start);
  void SetBrightStandardColours(std::int32_t start);
  static std::vector<std::string> SplitByDelimiter(const std::string& text,
                                                   const std::string& delimiter);
  PaletteEntry& At(std::int32_t iIndex);
  const PaletteEntry& At(std::int32_t iIndex) const;
  // Palette entries the colour table of image nIndex needs (0 for an image without one).
  static std::int32_t IconTableEntries(const cFileIcon& icon, std::int32_t nIndex);

  std::vector<PaletteEntry> entries_;
};
