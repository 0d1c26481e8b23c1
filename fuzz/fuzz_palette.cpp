// Arbitrary bytes as a JASC palette file: the reader must fail cleanly or load, and what loads
// must save to text that reads back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "palette/cPalette.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cPalette palette;
  palette.CreateHalftone();
  try {
    palette.LoadFromJASCText(text);
  } catch (const ClassError& e) {
    if (e.Number() != 6 && e.Number() != 13) std::abort();
  }
  for (const PaletteEntry& e : palette.Entries()) {
    if (e.reserved != 0) std::abort();
  }

  // Saving what loaded (all of it, or what stayed after a failing line) round-trips.
  const std::string saved = palette.JASCText();
  cPalette again;
  if (!again.LoadFromJASCText(saved)) std::abort();
  if (again.Count() != palette.Count()) std::abort();
  for (std::int32_t i = 1; i <= palette.Count(); ++i) {
    if (again.Red(i) != palette.Red(i) || again.Green(i) != palette.Green(i) ||
        again.Blue(i) != palette.Blue(i)) {
      std::abort();
    }
  }
  if (again.JASCText() != saved) std::abort();
  return 0;
}
