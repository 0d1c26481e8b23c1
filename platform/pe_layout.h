#pragma once
// The parts of the PE layout that both the reader of programs and the writer of their resource
// section need, stated once.
#include <cstddef>
#include <cstdint>

namespace pe {

inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// The resource table's index among the optional header's data directories.
inline constexpr std::uint32_t kResourceDirectory = 2;
// In a resource directory entry: the name is a string, or the entry is a subdirectory.
inline constexpr std::uint32_t kHighBit = 0x80000000u;
inline constexpr std::size_t kSectionBytes = 40;

}  // namespace pe
