#pragma once

// The resource table of a 16-bit NE executable or library (Windows 3.x programs and .icl icon
// libraries), read as data for Module.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/module.h"

// The signature at the offset the MZ header's pointer names.
inline constexpr std::uint16_t kNeSignature = 0x454E;  // "NE"

// Appends every resource of the NE file whose header starts at `neAt` to `out`, in the order the
// table stores them; their places are offsets in the file. False, with `why`, when the table
// cannot be read whole.
bool ReadNeResources(std::span<const std::uint8_t> file, std::size_t neAt,
                     std::vector<ModuleResource>& out, std::string& why);
