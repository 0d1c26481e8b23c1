// Every icon the convert command writes, at every size, colour count and by both methods, must
// be read by Pillow and by ImageMagick with the right size and the pixels our own icon library
// draws from it, with the mask-coloured pixels transparent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "palette/cPalette.h"
#include "tests/support/support.h"

namespace {

struct IconCase {
  std::string picture;
  int size;
  int colours;  // 24 = true colour
  bool imageList;
};

void PrintTo(const IconCase& c, std::ostream* os) {
  *os << c.picture << " " << c.size << "x" << c.size << " " << c.colours << " colours"
      << (c.imageList ? " by the image list" : "");
}

std::vector<IconCase> AllCases() {
  std::vector<IconCase> cases;
  for (const char* picture : {"grey150_border.bmp", "photo_400x300.jpg"}) {
    for (int size : {16, 32, 48}) {
      for (int colours : {2, 16, 256, 24}) cases.push_back({picture, size, colours, false});
      cases.push_back({picture, size, 16, true});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<IconCase>& info) {
  std::string name = info.param.picture.substr(0, info.param.picture.find('.')) + "_" +
                     std::to_string(info.param.size) + "_" + std::to_string(info.param.colours) +
                     (info.param.imageList ? "_imagelist" : "");
  return name;
}

// Bytes of one image block, by size and colour count; the file adds a 6-byte header and one
// 16-byte directory entry.
int BlockSize(int size, int colours) {
  static const std::map<std::pair<int, int>, int> table = {
      {{16, 2}, 176}, {{16, 16}, 296},  {{16, 256}, 1384}, {{16, 24}, 872},
      {{32, 2}, 304}, {{32, 16}, 744},  {{32, 256}, 2216}, {{32, 24}, 3240},
      {{48, 2}, 816}, {{48, 16}, 1640}, {{48, 256}, 3752}, {{48, 24}, 7336}};
  return table.at({size, colours});
}

std::vector<Colour> PaletteColours(bool imageList, int colours) {
  cPalette palette;
  if (imageList) {
    palette.CreateSixteenColour();
  } else {
    palette.CreateHalftone();
  }
  std::vector<Colour> result;
  for (const auto& e : palette.Entries()) result.push_back(RGB(e.red, e.green, e.blue));
  result.resize(static_cast<std::size_t>(std::min<int>(colours, static_cast<int>(result.size()))));
  return result;
}

double Distance(Colour a, Colour b) {
  const double dr = RedOf(a) - RedOf(b), dg = GreenOf(a) - GreenOf(b), db = BlueOf(a) - BlueOf(b);
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// The same pixels as `colour` and `mask` (white = transparent) say, as another reader saw them.
void ExpectSamePixels(const char* reader, const RgbaImage& seen, const Surface& colour,
                      const Surface& mask) {
  SCOPED_TRACE(reader);
  ASSERT_TRUE(seen.error.empty()) << seen.error;
  ASSERT_EQ(seen.width, colour.Width());
  ASSERT_EQ(seen.height, colour.Height());
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      const unsigned char* p = &seen.rgba[(static_cast<std::size_t>(y) * seen.width + x) * 4];
      const bool transparent = static_cast<Colour>(mask.Point(x, y)) == RGB(255, 255, 255);
      ASSERT_EQ(p[3], transparent ? 0 : 255) << "alpha at " << x << "," << y;
      if (!transparent) {
        ASSERT_EQ(RGB(p[0], p[1], p[2]), static_cast<Colour>(colour.Point(x, y)))
            << "colour at " << x << "," << y;
      }
    }
  }
}

class ConvertedIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(ConvertedIcon, IsReadAlikeByPillowImageMagickAndOurselves) {
  const IconCase& c = GetParam();
  const std::string picture = Fixture("pictures/" + c.picture);
  ScratchFolder scratch;
  const std::string icon = scratch / "out.ico";

  std::vector<std::string> args = {BRX_CLI,
                                   "convert",
                                   "--wizard",
                                   picture,
                                   "-o",
                                   icon,
                                   "--size",
                                   std::to_string(c.size),
                                   "--colours",
                                   std::to_string(c.colours)};
  if (c.imageList) {
    args.push_back("--method");
    args.push_back("image-list");
  }
  const ProcessResult run = RunProcess(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  EXPECT_EQ(std::filesystem::file_size(icon),
            22u + static_cast<unsigned>(BlockSize(c.size, c.colours)));

  // What the command rendered before it wrote the icon.
  const Surface rendered = RenderPictureFile(picture, {c.size, c.size, RenderMode::Scale, 0, 0});

  // Our own reading of the file.
  cFileIcon file;
  ASSERT_TRUE(file.LoadIcon(icon));
  ASSERT_EQ(file.ImageCount(), 1);
  EXPECT_EQ(file.ImageWidth(1), c.size);
  EXPECT_EQ(file.ImageHeight(1), c.size);
  EXPECT_EQ(file.ImageColourCount(1), c.colours == 24 ? 16777216 : c.colours);
  Surface colour(c.size, c.size), mask(c.size, c.size);
  file.DrawIconImage(colour, 1, 0);
  file.DrawIconImage(mask, 1, 1);

  // The file holds the rendering: exactly the mask-coloured pixels transparent (and black in
  // the colour bits), the others the rendered colour itself at 24 bits, else a near table colour.
  const std::vector<Colour> table = PaletteColours(c.imageList, c.colours);
  int transparent = 0;
  double chosenDistance = 0, nearestDistance = 0;
  for (int y = 0; y < c.size; ++y) {
    for (int x = 0; x < c.size; ++x) {
      const auto source = static_cast<Colour>(rendered.Point(x, y));
      const auto drawn = static_cast<Colour>(colour.Point(x, y));
      const bool masked = source == kMaskColour;
      transparent += masked;
      ASSERT_EQ(static_cast<Colour>(mask.Point(x, y)), masked ? RGB(255, 255, 255) : RGB(0, 0, 0))
          << "mask at " << x << "," << y;
      if (masked) {
        ASSERT_EQ(drawn, RGB(0, 0, 0));
      } else if (c.colours == 24) {
        ASSERT_EQ(drawn, source) << "at " << x << "," << y;
      } else {
        ASSERT_NE(std::find(table.begin(), table.end(), drawn), table.end())
            << "colour " << std::hex << drawn << " is not in the colour table";
        double nearest = 1e9;
        for (Colour t : table) nearest = std::min(nearest, Distance(source, t));
        // The first method takes the nearest entry; the image list may weigh colours its own
        // way, but not much worse overall.
        if (!c.imageList) {
          ASSERT_EQ(Distance(source, drawn), nearest) << "at " << x << "," << y;
        }
        chosenDistance += Distance(source, drawn);
        nearestDistance += nearest;
      }
    }
  }
  EXPECT_LE(chosenDistance, 1.25 * nearestDistance + 1.0);
  if (c.picture == "grey150_border.bmp") {
    EXPECT_GT(transparent, c.size * 2) << "the grey border should be transparent";
    if (c.size == 48) {
      // At its own size the picture is copied pixel for pixel: the transparent pixels are the
      // grey ones of the file.
      const Surface source = ReadWithQt(picture);
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
          ASSERT_EQ(static_cast<Colour>(mask.Point(x, y)) == RGB(255, 255, 255),
                    static_cast<Colour>(source.Point(x, y)) == kMaskColour);
        }
      }
    }
  }

  ExpectSamePixels("Pillow", ReadWithPillow(icon), colour, mask);
  ExpectSamePixels("ImageMagick", ReadWithImageMagick(icon), colour, mask);
}

INSTANTIATE_TEST_SUITE_P(EverySizeColourAndMethod, ConvertedIcon, ::testing::ValuesIn(AllCases()),
                         CaseName);

}  // namespace
