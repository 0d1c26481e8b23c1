#include "convert/imagelist.h"

#include <stdexcept>

#include "palette/cPalette.h"
#include "picture/pictures.h"

ImageList::ListImage& ImageList::ListImageCollection::Add(int index,
                                                          const std::optional<std::string>& key,
                                                          const Picture& picture) {
  if (picture.IsNothing() || picture.PixelWidth() <= 0 || picture.PixelHeight() <= 0)
    throw std::invalid_argument("the image list cannot hold an empty picture");
  if (index < 0 || index > Count() + 1) throw std::out_of_range("image list position out of range");
  if (key && !key->empty())
    for (const ListImage& item : items_)
      if (item.Key() == *key)
        throw std::invalid_argument("the key \"" + *key + "\" is already in the list");
  const int w = owner_->ImageWidth, h = owner_->ImageHeight;
  if (w <= 0 || h <= 0) throw std::invalid_argument("the image list's image size is not set");
  // The list keeps every image at its own size: the picture is stretched into it whole.
  Surface image(w, h, RGB(0, 0, 0));
  PaintPicture(image, picture, 0, 0, w, h, 0, 0, picture.PixelWidth(), picture.PixelHeight());
  const auto at = index == 0 ? items_.end() : items_.begin() + (index - 1);
  return *items_.insert(at, ListImage(key.value_or(std::string()), std::move(image), *owner_));
}

const ImageList::ListImage& ImageList::ListImageCollection::Item(int index) const {
  if (index < 1 || index > Count()) throw std::out_of_range("image list position out of range");
  return items_[static_cast<std::size_t>(index - 1)];
}

Picture ImageList::ListImage::ExtractIcon() const {
  // The standard sixteen colours; each pixel takes the nearest by cPalette's measure (the sum of
  // the three channel differences, the first exact match and the lowest number winning).
  cPalette standard;
  standard.CreateSixteenColour();
  Icon icon;
  icon.bitCount = 4;
  icon.colour = Surface(image_.Width(), image_.Height(), RGB(0, 0, 0));
  icon.mask = Surface(image_.Width(), image_.Height(), RGB(0, 0, 0));
  icon.mask.SetBackColour(RGB(0, 0, 0));
  for (int y = 0; y < image_.Height(); ++y) {
    for (int x = 0; x < image_.Width(); ++x) {
      const auto c = static_cast<Colour>(image_.Point(x, y));
      if (owner_->UseMaskColor && c == owner_->MaskColor) {
        icon.mask.SetPixel(x, y, RGB(255, 255, 255));
        continue;  // a transparent pixel's colour is black
      }
      const std::int32_t i = standard.ClosestIndex(RedOf(c), GreenOf(c), BlueOf(c));
      icon.colour.SetPixel(x, y, RGB(standard.Red(i), standard.Green(i), standard.Blue(i)));
    }
  }
  return Picture::FromIcon(std::move(icon));
}
