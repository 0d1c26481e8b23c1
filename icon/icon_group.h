#pragma once

// An icon file set into a program's resources as one icon group: the inverse of
// cFileIcon::LoadIconFromEXE.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "platform/module.h"
#include "platform/pe_resource_writer.h"

// The group resource that lists `icon`'s images as the icon resources numbered `ids` (one for
// each image, in order): the header as the icon's, then an entry for each image with its size,
// colour count, planes and bit count as the image itself has them, and its byte size.
std::vector<std::uint8_t> IconGroupDirectory(const cFileIcon& icon,
                                             std::span<const std::uint16_t> ids);

// A program's resources with an icon group set.
struct IconGroupSet {
  std::vector<ResourceToWrite> resources;  // views of the program's bytes and of `owned`
  std::deque<std::vector<std::uint8_t>> owned;
  ResourceKey group;                 // the group set
  bool added = false;                // it is new to the program
  std::vector<std::uint16_t> ids;    // the icon resources that hold its images
  std::size_t imagesRemoved = 0;     // icon resources no group lists any more, dropped
};

// Every resource of `program` (all languages), with the icon group `group` (or, when none is
// named, the program's first group, or group 1 if it has none) made to hold `icon`'s images:
// it replaces the group in every language it had, in the language the resource calls find it
// in (the language of the program's other icon resources for a new group), with fresh icon
// resource numbers. Icon resources that only the old group listed are dropped. Nothing, with
// `why`, when a resource of the program lies outside the file or no numbers are left.
std::optional<IconGroupSet> SetIconGroup(const Module& program, const cFileIcon& icon,
                                         const std::optional<ResourceKey>& group,
                                         std::string& why);
