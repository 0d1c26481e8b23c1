#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "platform/picture.h"

// The image list of the second icon method: pictures kept at ImageWidth x ImageHeight, handed
// out as 16-colour icons whose pixels of the mask colour are transparent.
class ImageList {
 public:
  class ListImage {
   public:
    ListImage(std::string key, Surface image, const ImageList& owner)
        : key_(std::move(key)), image_(std::move(image)), owner_(&owner) {}
    const std::string& Key() const { return key_; }
    // The stored ImageWidth x ImageHeight image.
    const Surface& Image() const { return image_; }
    // An icon picture of the item: every pixel the nearest of the standard sixteen colours,
    // pixels of the mask colour (when UseMaskColor) transparent.
    Picture ExtractIcon() const;

   private:
    std::string key_;
    Surface image_;
    const ImageList* owner_;
  };

  class ListImageCollection {
   public:
    explicit ListImageCollection(ImageList& owner) : owner_(&owner) {}
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    // Adds `picture` (scaled to ImageWidth x ImageHeight) at position `index` (from 1; 0 appends).
    // Throws std::out_of_range for a position past the end, std::invalid_argument for an empty
    // picture or a key already in use.
    ListImage& Add(int index, const std::optional<std::string>& key, const Picture& picture);
    // The item at position `index`, from 1; throws std::out_of_range.
    const ListImage& Item(int index) const;

   private:
    ImageList* owner_;
    std::vector<ListImage> items_;
  };

  ImageList() = default;
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  bool UseMaskColor = false;
  Colour MaskColor = RGB(192, 192, 192);
  int ImageWidth = 16;
  int ImageHeight = 16;
  ListImageCollection ListImages{*this};
};
