#pragma once

// What the metafile sources share beyond metafile.h. Internal to the Qt platform layer.

#include <cstdint>

namespace metafile_detail {

// The first field of a placeable WMF's header, checked both to recognise a WMF and to read one.
inline constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

}  // namespace metafile_detail
