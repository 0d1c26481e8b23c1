#pragma once

// The WMF records as our own code reads them, before libwmf plays them. Qt-free, and fuzzed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The first field of a placeable WMF's header, and that header's size.
inline constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
inline constexpr std::size_t kWmfPlaceableSize = 22;

// The placeable header's frame, in logical units, and the units to the inch.
struct WmfPlaceable {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint16_t unitsPerInch = 0;
};
// The placeable header at the start of `b`; none when `b` does not start with one whole.
std::optional<WmfPlaceable> ReadWmfPlaceable(std::span<const std::uint8_t> b);

// Whether the bytes start like a WMF, placeable or not.
bool LooksLikeWmf(std::span<const std::uint8_t> b);

// A WMF is a sequence of records of a stated size in 16-bit words, ending with a record of
// function 0; anything that does not reach that end is refused before libwmf sees it. Returns
// the length up to and including that last record; throws std::runtime_error saying why not.
std::size_t CheckWmf(std::span<const std::uint8_t> b);

// libwmf plays drawing-state records in ways of its own, which the records are rewritten to
// undo, so that it draws what the writer meant:
// - it keeps a state's objects as slots of the object table, so an object deleted while a
//   saved state (or the current one) still holds it is replaced by the next object created in
//   its slot, and RESTOREDC brings back the newcomer (a white pattern brush restored as the
//   cyan brush made after it). Objects are renumbered so that a held object keeps a slot of its
//   own to the end and what is created later lands elsewhere;
// - it selects every pen, brush and font as it is created; the object selected before is
//   selected again after the creation (the defaults are made first so there always is one);
// - it restores one saved state whatever RESTOREDC asks for; a request for several becomes
//   that many single ones, and one that cannot be met is dropped, as the platform fails it.
// `b` is a WMF whose records CheckWmf has accepted, `length` bytes long. A file that would need
// more object slots than a WMF can number is passed on as it is. Either way the header's size of
// the largest record is set to the largest there is.
std::vector<unsigned char> PlayableWmf(std::span<const std::uint8_t> b, std::size_t length);
