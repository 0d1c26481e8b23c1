/*
 * Test helpers for icon loading. They build icon directories and 40-byte bitmap headers as raw
 * bytes, to which tests append image data. They also turn an error from cFileIcon::LoadIconFromEXE
 * into a plain number, check a raised ClassError's number, description and source, and list the
 * fixture .ico files in a fixed order. The byte builders append fields in order and check nothing,
 * so tests can write malformed headers on purpose.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "tests/support/support.h"

namespace icontest {

// The literal exceeds INT32_MAX, so the cast wraps it to a negative int32 that can be compared
// with the numbers ErrorOf returns.
inline constexpr std::int32_t kLoadFailed = static_cast<std::int32_t>(0x8004041A);

// The error LoadIconFromEXE raises, or 0 when it returns.
inline std::int32_t ErrorOf(cFileIcon& icon, const std::string& file, std::int32_t id,
                            const std::string& name = "") {
  try {
    icon.LoadIconFromEXE(file, id, name);
  } catch (const ClassError& e) {
    return e.Number();
  }
  return 0;
}

// An icon file: header and directory as given, followed by whatever bytes the caller adds.
struct RawEntry {
  std::uint8_t width = 16, height = 16, colours = 0, reserved = 0;
  std::uint16_t planes = 1, bits = 4;
  std::int32_t size = 0, offset = 0;
};
// count is written as given rather than taken from entries.size(), so a header can claim more or
// fewer entries than follow it; each entry adds 16 bytes after the 6-byte header.
inline Bytes IcoHeader(std::uint16_t reserved, std::uint16_t type, std::uint16_t count,
                       const std::vector<RawEntry>& entries) {
  Bytes b;
  Put16(b, reserved);
  Put16(b, type);
  Put16(b, count);
  for (const auto& e : entries) {
    b.insert(b.end(), {e.width, e.height, e.colours, e.reserved});
    Put16(b, e.planes);
    Put16(b, e.bits);
    Put32(b, static_cast<std::uint32_t>(e.size));
    Put32(b, static_cast<std::uint32_t>(e.offset));
  }
  return b;
}

// A 40-byte bitmap header.
inline Bytes BitmapHeader(std::int32_t width, std::int32_t height, std::uint16_t bits,
                          std::uint32_t compression = 0, std::uint32_t clrUsed = 0,
                          std::uint32_t size = 40, std::uint16_t planes = 1) {
  Bytes b;
  Put32(b, size);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, planes);
  Put16(b, bits);
  Put32(b, compression);
  for (int i = 0; i < 3; ++i) Put32(b, 0);  // image size, resolutions
  Put32(b, clrUsed);
  Put32(b, 0);
  return b;
}

// Runs `call` and checks that it raises a ClassError with this number and description, and the
// source ending in ".cFileIcon".
inline void ExpectClassError(const std::function<void()>& call, std::int32_t number,
                             const std::string& description) {
  try {
    call();
    // Reached only when call returns normally; an exception of any type other than ClassError is
    // not caught here and leaves the helper.
    ADD_FAILURE() << "no error raised; expected " << description;
  } catch (const ClassError& e) {
    EXPECT_EQ(e.Number(), number) << e.Description();
    EXPECT_EQ(e.Description(), description);
    EXPECT_TRUE(e.Source().ends_with(".cFileIcon")) << e.Source();
  }
}

inline std::vector<std::filesystem::path> FixtureIcons() {
  std::vector<std::filesystem::path> icons;
  for (const auto& e : std::filesystem::directory_iterator(std::string(BRX_FIXTURES) + "/icons")) {
    if (e.path().extension() == ".ico") icons.push_back(e.path());
  }
  // directory_iterator gives no set order, so sorting keeps the test order stable; the extension
  // match is case-sensitive.
  std::sort(icons.begin(), icons.end());
  return icons;
}

}  // namespace icontest
