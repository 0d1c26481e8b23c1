#pragma once

// The most common PNG, 8-bit RGB or RGBA without interlacing or a colour key, decoded in one go:
// its data inflated by libdeflate, several times faster than zlib inflates them for libpng, and
// its rows unfiltered here. Any other PNG, and anything amiss, is left to libpng, which decodes
// it or says what is wrong.

#include <cstdint>
#include <functional>
#include <span>

// Asks room(width, height) for width * height RGBA pixels (4 bytes each, row after row) and
// fills them. Returns false, leaving nothing there to use, when the PNG is not of that kind,
// room gives nullptr, or anything in the file is amiss: a bad checksum, data that do not fill
// the rows exactly, a chunk cut short. Data of more than 64 MB are left to libpng as well, which
// needs no second copy of them.
using PngRoom = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height)>;
bool DecodeDirectPng(std::span<const std::uint8_t> png, const PngRoom& room);
