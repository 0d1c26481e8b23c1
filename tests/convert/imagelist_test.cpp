/*
 * Tests ImageList::ExtractIcon. Each check fills a list the same way: it sets the mask fields and
 * image size, adds a Picture under index 1 and asks Item(1) for an icon. The checks then read that
 * icon's colour and mask bits pixel by pixel. Every opaque pixel must be snapped to one of the
 * sixteen standard colours. Only pixels exactly equal to MaskColor become transparent, and only
 * while UseMaskColor is set.
 */
#include <gtest/gtest.h>

#include <set>

#include "convert/imagelist.h"
#include "picture/pictures.h"
#include "tests/support/support.h"

namespace {

TEST(ImageList, ExtractIconGivesSixteenStandardColoursAndTransparentMaskPixels) {
  struct Case {
    Colour in;
    Colour out;  // the standard colour; 0xFFFFFFFF = transparent
  } cases[] = {
      {RGB(150, 150, 150), 0xFFFFFFFF},          // the mask colour
      {RGB(150, 150, 151), RGB(128, 128, 128)},  // one step off stays opaque
      {RGB(250, 10, 10), RGB(255, 0, 0)},       {RGB(100, 0, 0), RGB(128, 0, 0)},
      {RGB(200, 200, 200), RGB(192, 192, 192)}, {RGB(0, 0, 0), RGB(0, 0, 0)},
      {RGB(255, 255, 250), RGB(255, 255, 255)}, {RGB(20, 120, 130), RGB(0, 128, 128)},
  };
  const int n = static_cast<int>(std::size(cases));
  // One row with one pixel per case, so case i is at x = i and the icon is n wide by 1 high.
  Surface src(n, 1);
  for (int i = 0; i < n; ++i) src.SetPixel(i, 0, cases[i].in);

  ImageList list;
  list.ListImages.Clear();
  list.UseMaskColor = true;
  list.MaskColor = RGB(150, 150, 150);
  list.ImageHeight = 1;
  list.ImageWidth = n;
  // Index 1 with no string key; Item(1) later finds it by that index.
  list.ListImages.Add(1, std::nullopt, Picture::FromBitmap(src));
  const Picture icon = list.ListImages.Item(1).ExtractIcon();
  ASSERT_EQ(icon.Type(), Picture::Kind::Icon);
  const Icon& bits = *icon.IconImage();
  EXPECT_EQ(bits.bitCount, 4);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    // A transparent pixel has a white mask bit and a black colour bit. An opaque pixel has a black
    // mask bit and the snapped colour.
    if (cases[i].out == 0xFFFFFFFF) {
      EXPECT_EQ(static_cast<Colour>(bits.mask.Point(i, 0)), RGB(255, 255, 255));
      EXPECT_EQ(static_cast<Colour>(bits.colour.Point(i, 0)), RGB(0, 0, 0));
    } else {
      EXPECT_EQ(static_cast<Colour>(bits.mask.Point(i, 0)), RGB(0, 0, 0));
      EXPECT_EQ(static_cast<Colour>(bits.colour.Point(i, 0)), cases[i].out);
    }
  }

  // Without UseMaskColor nothing is transparent.
  list.UseMaskColor = false;
  // The same grey 150 pixel at x = 0 now snaps to the nearest standard grey, 128, like any other
  // colour.
  const Picture opaque = list.ListImages.Item(1).ExtractIcon();
  EXPECT_EQ(static_cast<Colour>(opaque.IconImage()->mask.Point(0, 0)), RGB(0, 0, 0));
  EXPECT_EQ(static_cast<Colour>(opaque.IconImage()->colour.Point(0, 0)), RGB(128, 128, 128));

  // A picture is kept at the list's size, the grey border of this one transparent.
  ImageList sized;
  sized.UseMaskColor = true;
  sized.MaskColor = RGB(150, 150, 150);
  sized.ImageHeight = 16;
  sized.ImageWidth = 16;
  sized.ListImages.Add(1, std::nullopt, LoadPicture(Fixture("pictures/grey150_border.bmp")));
  const Picture smallIcon = sized.ListImages.Item(1).ExtractIcon();
  const Icon& small = *smallIcon.IconImage();
  ASSERT_EQ(small.colour.Width(), 16);
  ASSERT_EQ(small.colour.Height(), 16);
  // The opaque colours are collected into a set, so only the one blue colour may survive scaling.
  std::set<Colour> colours;
  int transparent = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (small.mask.Point(x, y) != 0)
        ++transparent;
      else
        colours.insert(static_cast<Colour>(small.colour.Point(x, y)));
    }
  EXPECT_EQ(transparent, 16 * 16 - 8 * 8);  // the blue square is the middle 24 of 48
  EXPECT_EQ(colours, std::set<Colour>{RGB(0, 0, 255)});

  // Only index 1 exists in this list.
  EXPECT_THROW(list.ListImages.Item(2), std::out_of_range);
  // Index 1 is taken, and the picture is empty.
  EXPECT_THROW(list.ListImages.Add(1, std::nullopt, Picture()), std::invalid_argument);
  list.ListImages.Add(0, "k", Picture::FromBitmap(src));
  // A second Add with the same index 0 and key "k" throws, while the first one was accepted.
  EXPECT_THROW(list.ListImages.Add(0, "k", Picture::FromBitmap(src)), std::invalid_argument);
}

}  // namespace
