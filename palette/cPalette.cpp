#include "palette/cPalette.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"

namespace {

constexpr const char* kClassName = "cPalette";

[[noreturn]] void Raise(std::int32_t number, int systemError = 0) {
  throw MakePlatformError(number, kClassName, systemError);
}

bool IsDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The platform error that best names a failed open, read or write.
std::int32_t FileErrorNumber(int err, const std::string& fileName) {
  switch (err) {
    case ENOENT: {
      // A missing file in an existing folder, or a folder on the way that is missing.
      auto parent = std::filesystem::path(fileName).parent_path();
      return parent.empty() || IsDirectory(parent) ? PlatformError::kFileNotFound
                                                   : PlatformError::kPathNotFound;
    }
    case ENOTDIR:
      return PlatformError::kPathNotFound;
    case EACCES:
    case EPERM:
      return PlatformError::kPermissionDenied;
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return PlatformError::kDeviceIOError;
    default:
      return PlatformError::kPathFileAccessError;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendNumber(std::string& text, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, end);
}

}  // namespace

// ---- Entries ----

PaletteEntry& cPalette::At(std::int32_t iIndex) {
  if (iIndex < 1 || iIndex > Count()) Raise(PlatformError::kSubscriptOutOfRange);
  return entries_[static_cast<std::size_t>(iIndex - 1)];
}

const PaletteEntry& cPalette::At(std::int32_t iIndex) const {
  if (iIndex < 1 || iIndex > Count()) Raise(PlatformError::kSubscriptOutOfRange);
  return entries_[static_cast<std::size_t>(iIndex - 1)];
}

std::uint8_t cPalette::Red(std::int32_t iIndex) const { return At(iIndex).red; }
std::uint8_t cPalette::Green(std::int32_t iIndex) const { return At(iIndex).green; }
std::uint8_t cPalette::Blue(std::int32_t iIndex) const { return At(iIndex).blue; }
void cPalette::Red(std::int32_t iIndex, std::uint8_t bRed) { At(iIndex).red = bRed; }
void cPalette::Green(std::int32_t iIndex, std::uint8_t bGreen) { At(iIndex).green = bGreen; }
void cPalette::Blue(std::int32_t iIndex, std::uint8_t bBlue) { At(iIndex).blue = bBlue; }

void cPalette::AddColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  entries_.push_back(PaletteEntry{red, green, blue, 0});
}

// ---- Standard palettes ----

void cPalette::SetDarkStandardColours(std::int32_t start) {
  static constexpr PaletteEntry kDark[7] = {{128, 0, 0, 0},    {0, 128, 0, 0},   {128, 128, 0, 0},
                                            {0, 0, 128, 0},    {128, 0, 128, 0}, {0, 128, 128, 0},
                                            {192, 192, 192, 0}};
  for (std::int32_t k = 0; k < 7; ++k) At(start + 1 + k) = kDark[k];
}

void cPalette::SetBrightStandardColours(std::int32_t start) {
  static constexpr PaletteEntry kBright[8] = {
      {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
  for (std::int32_t k = 0; k < 8; ++k) At(start + k) = kBright[k];
}

void cPalette::CreateSixteenColour() {
  entries_.assign(16, PaletteEntry{});
  SetDarkStandardColours(1);
  SetBrightStandardColours(9);
}

void cPalette::CreateBlackWhite() {
  entries_.assign(2, PaletteEntry{});
  At(2) = PaletteEntry{255, 255, 255, 0};
}

void cPalette::CreateHalftone() {
  entries_.assign(256, PaletteEntry{});
  SetDarkStandardColours(1);
  SetBrightStandardColours(248);

  // The 6 x 6 x 6 cube without its eight corners, which the standard colours already hold.
  std::int32_t next = 9;
  for (int blue = 0; blue <= 255; blue += 51) {
    for (int green = 0; green <= 255; green += 51) {
      for (int red = 0; red <= 255; red += 51) {
        const int sum = red + green + blue;
        const int zeros = (red == 0) + (green == 0) + (blue == 0);
        if (sum == 0 || sum == 765 || (sum == 510 && zeros > 0) || (sum == 255 && zeros == 2)) {
          continue;
        }
        At(next++) = PaletteEntry{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                  static_cast<std::uint8_t>(blue), 0};
      }
    }
  }

  for (int k = 1; k <= 31; ++k) {
    const auto grey = static_cast<std::uint8_t>(8 * k);
    At(216 + k) = PaletteEntry{grey, grey, grey, 0};
  }
}

void cPalette::CreateFiveLevelCube() {
  entries_.assign(256, PaletteEntry{});
  // Levels 0, 64, 128, 192 and 256, the last stored as 255.
  auto level = [](int v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); };
  std::int32_t next = 1;
  for (int blue = 0; blue <= 256; blue += 64) {
    for (int green = 0; green <= 256; green += 64) {
      for (int red = 0; red <= 256; red += 64) {
        At(next++) = PaletteEntry{level(red), level(green), level(blue), 0};
      }
    }
  }
}

std::int32_t cPalette::ClosestIndex(std::int32_t red, std::int32_t green, std::int32_t blue) const {
  std::int32_t best = 0;
  std::int64_t bestDistance = 765;
  for (std::int32_t i = 1; i <= Count(); ++i) {
    const PaletteEntry& e = entries_[static_cast<std::size_t>(i - 1)];
    if (e.red == red && e.green == green && e.blue == blue) return i;
    // 64-bit: the arguments may be any 32-bit values.
    const std::int64_t distance = std::llabs(std::int64_t{red} - e.red) +
                                  std::llabs(std::int64_t{green} - e.green) +
                                  std::llabs(std::int64_t{blue} - e.blue);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// ---- JASC palette files ----

std::vector<std::string> cPalette::SplitByDelimiter(const std::string& text,
                                                    const std::string& delimiter) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(delimiter, start);
    if (found == std::string::npos) break;
    pieces.push_back(text.substr(start, found - start));
    start = found + delimiter.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::uint8_t cPalette::JASCItemToByte(std::string_view item) {
  // [sign] digits [. digits], at least one digit; nothing else, whatever the user's locale.
  std::size_t i = 0;
  bool negative = false;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
    negative = item[i] == '-';
    ++i;
  }
  const std::size_t intStart = i;
  while (i < item.size() && IsDigit(item[i])) ++i;
  const std::string_view intDigits = item.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < item.size() && item[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < item.size() && IsDigit(item[i])) ++i;
    fracDigits = item.substr(fracStart, i - fracStart);
  }
  if (i != item.size() || (intDigits.empty() && fracDigits.empty())) {
    Raise(PlatformError::kTypeMismatch);
  }

  // The whole part, exactly; anything of four significant digits is out of range anyway.
  const std::size_t firstSignificant = intDigits.find_first_not_of('0');
  const std::string_view significant = firstSignificant == std::string_view::npos
                                           ? std::string_view{}
                                           : intDigits.substr(firstSignificant);
  if (significant.size() > 3) Raise(PlatformError::kOverflow);
  int magnitude = 0;
  for (char c : significant) magnitude = magnitude * 10 + (c - '0');

  // Round the magnitude to the nearest whole number, halves to the even neighbour (the same
  // rule for both signs), deciding on the decimal digits themselves so nothing is lost.
  if (!fracDigits.empty()) {
    const char first = fracDigits[0];
    const bool restNonZero = fracDigits.substr(1).find_first_not_of('0') != std::string_view::npos;
    if (first > '5' || (first == '5' && (restNonZero || magnitude % 2 == 1))) ++magnitude;
  }

  if (magnitude > 255 || (negative && magnitude != 0)) Raise(PlatformError::kOverflow);
  return static_cast<std::uint8_t>(magnitude);
}

bool cPalette::LoadFromJASCText(std::string_view text) {
  entries_.clear();
  for (const std::string& line : SplitByDelimiter(std::string(text), "\r\n")) {
    const std::vector<std::string> items = SplitByDelimiter(line, " ");
    if (items.size() != 3) continue;
    // The entry is counted first; each byte is stored as soon as it is converted, so a failing
    // item leaves the bytes before it in place.
    entries_.push_back(PaletteEntry{});
    entries_.back().red = JASCItemToByte(items[0]);
    entries_.back().green = JASCItemToByte(items[1]);
    entries_.back().blue = JASCItemToByte(items[2]);
  }
  return true;
}

std::string cPalette::JASCText() const {
  std::string text = "JASC\r\n0100\r\n";
  text.reserve(text.size() + 8 + entries_.size() * 13);
  AppendNumber(text, Count());
  for (const PaletteEntry& e : entries_) {
    text += "\r\n";
    AppendNumber(text, e.red);
    text += ' ';
    AppendNumber(text, e.green);
    text += ' ';
    AppendNumber(text, e.blue);
  }
  return text;
}

bool cPalette::LoadFromJASCFile(const std::string& sFileName) {
  entries_.clear();

  // A folder fails as a path error (EISDIR); a pipe or device is read like a file.
  const FileContents file =
      ReadFileContents(sFileName, std::numeric_limits<std::int64_t>::max(), false);
  if (!file) Raise(FileErrorNumber(file.error, sFileName), file.error);
  return LoadFromJASCText(
      std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

bool cPalette::SaveToJASCFile(std::string sFileName) const {
  const std::string text = JASCText();

  // The whole text goes to a new file beside the target, moved into place only then, so a
  // failure leaves any earlier file as it was.
  if (sFileName.empty()) Raise(PlatformError::kPathFileAccessError);
  const ReplaceResult written = ReplaceFileContents(
      sFileName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  int err = written.error;
  switch (written.failed) {
    case ReplaceStep::kNone:
      break;
    case ReplaceStep::kCreate:
      // No folder to make the new file in.
      Raise(FileErrorNumber(err == ENOENT ? ENOTDIR : err, sFileName), written.error);
    case ReplaceStep::kRename:
      // A folder of that name, or a name that cannot be a file.
      if (err == EISDIR || err == ENOTEMPTY || err == EEXIST || err == ENOENT) err = EISDIR;
      Raise(FileErrorNumber(err, sFileName), written.error);
    case ReplaceStep::kTarget:
    case ReplaceStep::kWrite:
      Raise(FileErrorNumber(err, sFileName), written.error);
  }
  return true;
}
