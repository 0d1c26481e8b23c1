// The palette's exchange with the colour tables of cFileIcon images; kept apart so that users
// of the palette alone do not pull in the icon library.
#include "icon/cFileIcon.h"
#include "icon/dib.h"
#include "palette/cPalette.h"
#include "platform/error.h"

namespace {

[[noreturn]] void RaiseOutOfRange() {
  throw MakePlatformError(PlatformError::kSubscriptOutOfRange, "cPalette");
}

}  // namespace

std::int32_t cPalette::IconTableEntries(const cFileIcon& icon, std::int32_t nIndex) {
  // The icon copies by the directory's bit count.
  return static_cast<std::int32_t>(dib::PaletteCopyEntries(icon.DirEntry(nIndex).wBitCount));
}

void cPalette::SetToIcon(cFileIcon& icon, std::int32_t nIndex) const {
  if (entries_.empty()) RaiseOutOfRange();
  // Refuse a palette shorter than the image's table before the icon is touched.
  if (Count() < IconTableEntries(icon, nIndex)) RaiseOutOfRange();

  std::vector<std::uint8_t> table(entries_.size() * 4);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    table[4 * i + 0] = entries_[i].blue;
    table[4 * i + 1] = entries_[i].green;
    table[4 * i + 2] = entries_[i].red;
    table[4 * i + 3] = 0;
  }
  icon.SetPalette(nIndex, std::span<const std::uint8_t>(table));
}

void cPalette::GetFromIcon(cFileIcon& icon, std::int32_t nIndex) {
  if (entries_.empty()) RaiseOutOfRange();
  const std::int32_t needed = IconTableEntries(icon, nIndex);
  if (Count() < needed) RaiseOutOfRange();
  if (needed == 0) return;  // no colour table: nothing changes

  std::vector<std::uint8_t> table(entries_.size() * 4);
  icon.GetPalette(nIndex, std::span<std::uint8_t>(table));
  for (std::size_t i = 0; i < static_cast<std::size_t>(needed); ++i) {
    entries_[i] =
        PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i + 0], table[4 * i + 3]};
  }
}
