#pragma once

// Checks on PNG data that the PNG readers here make before their decoder sees the data.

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

// Whether the image data of the PNG `png` are long enough to inflate to the rows its header
// describes (rows of up to 64 MB are let through): a small file that claims a huge picture is
// refused before room for it is made.
bool PngDataCanFillItsRows(std::span<const std::uint8_t> png);
