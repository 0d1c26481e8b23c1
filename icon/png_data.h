#pragma once

// A check on PNG data that every PNG reader here makes before its decoder sees the data.

#include <cstdint>
#include <span>

// Whether the image data of the PNG `png` inflates to no more than the rows its header
// describes can hold (twice over, with room to spare, for interlacing). Decoders inflate the
// data to its very end, past the last row they need: a few kilobytes of compressed zeros after
// the image keep them busy for seconds, as a megabyte inflates to a gigabyte. Measuring stops as
// soon as the data outgrows the rows; data too short to inflate past them by more than 128 MB
// (a tenth of a second's work) is not measured at all. Damage other than that is left for the
// decoder to report.
bool PngDataFitsItsRows(std::span<const std::uint8_t> png);
