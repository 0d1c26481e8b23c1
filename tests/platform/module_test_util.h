#pragma once

// What the PE and NE module tests share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/module.h"

namespace moduletest {

using Bytes = std::vector<std::uint8_t>;

// Opens a copy of `whole` cut short at every length (exactly that long, so that a read past its
// end is caught): each copy either is refused with a reason, or gives resources that are the
// whole file's, byte for byte, or nothing. Where `paddingMayBeMissing` (NE files, whose last
// resource may lack its padding to a whole unit), a resource may be the start of the whole
// file's. Returns how many copies opened.
inline std::size_t OpenTruncatedCopies(const Bytes& whole, bool paddingMayBeMissing) {
  Module full;
  EXPECT_TRUE(full.OpenBytes(whole)) << full.Error();
  struct Expected {
    const ModuleResource* resource;
    Bytes bytes;
  };
  std::vector<Expected> expected;
  for (const auto& r : full.Resources()) {
    if (const auto bytes = full.Load(r.where)) expected.push_back({&r, Bytes(bytes->begin(), bytes->end())});
  }
  std::size_t opened = 0;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    Module module;
    if (!module.OpenBytes(cut)) {
      EXPECT_FALSE(module.Error().empty());
      continue;
    }
    ++opened;
    for (const auto& r : module.Resources()) {
      const auto got = module.Load(r.where);
      if (!got) continue;
      const bool same = std::any_of(expected.begin(), expected.end(), [&](const Expected& e) {
        const bool sizes = paddingMayBeMissing ? got->size() <= e.bytes.size()
                                               : got->size() == e.bytes.size();
        return e.resource->type.Matches(r.type) && e.resource->name.Matches(r.name) && sizes &&
               std::equal(got->begin(), got->end(), e.bytes.begin());
      });
      EXPECT_TRUE(same) << "length " << length << " " << r.name.ToString();
    }
  }
  return opened;
}

}  // namespace moduletest
