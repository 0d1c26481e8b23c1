#pragma once

// The EMF records as our own code reads them, before libemf2svg turns them into SVG. Qt-free,
// and fuzzed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The marker texts put among the records start with a private-use character no writer puts
// before the tag.
inline constexpr char16_t kEmfMarkerLead = u'\uE000';
inline constexpr const char* kEmfMarkerTag = "brx:";

// Whether the bytes start like an EMF.
bool LooksLikeEmf(std::span<const std::uint8_t> b);

// The header record's sizes: the bounds in device units and the frame in HiMetric (left, top,
// right, bottom, both inclusive), and the reference device in pixels and in millimetres.
struct EmfHeader {
  std::int32_t bounds[4] = {};
  std::int32_t frame[4] = {};
  std::int32_t devicePixels[2] = {};
  std::int32_t deviceMillimetres[2] = {};
};
// The header of an EMF that CheckEmf has accepted; fields past the end of `b` read as 0.
EmfHeader ReadEmfHeader(std::span<const std::uint8_t> b);

// An EMF is a header record and records of a stated size, ending with EMR_EOF. Returns the
// length up to and including that record; throws std::runtime_error saying why not.
std::size_t CheckEmf(std::span<const std::uint8_t> b);

// The records libemf2svg reads, with these changes:
// - a pen made by EMR_CREATEPEN more than a unit wide becomes the same pen made by
//   EMR_EXTCREATEPEN, whose width it keeps (it draws the first kind one pixel wide);
// - it closes every path it strokes; a path stroked with its last figure open is marked
//   ("open" before it, "end" after it) so that the closing is taken off again;
// - it clips only some elements, and takes every clip record for a new clip region. Each record
//   that makes a clip shape is marked with its number ("clip:N", after the shape it writes), and
//   each change of the clip region with the shapes it is made of ("state:N,-M": inside N and
//   outside M; "state:" nothing clipped; "state:?" a region not followed, drawn unclipped).
// It writes a path's element while the path is built, so no marker goes inside a path: those
// due there wait for its end.
// `b` is an EMF whose records CheckEmf has accepted, `length` bytes long.
std::vector<char> PlayableEmf(std::span<const std::uint8_t> b, std::size_t length);

// libemf2svg's SVG of the records PlayableEmf gave; empty when it cannot convert them.
std::string EmfToSvg(std::vector<char>& playable);
