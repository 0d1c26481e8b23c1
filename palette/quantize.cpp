// Median-cut tables and the reduction of a picture to a colour table.
#include "palette/quantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "platform/nearest_colour.h"

namespace {

// Only 1, 4 or 8 bits are accepted, which gives tables of 2, 16 or 256 entries; any other value
// throws.
std::size_t TableSize(int bits) {
  if (bits != 1 && bits != 4 && bits != 8)
    throw std::invalid_argument("a colour table is for 1, 4 or 8 bits a pixel");
  return std::size_t{1} << bits;
}

// One distinct colour and the number of visible pixels that have it.
struct Weighted {
  std::array<int, 3> rgb;
  std::uint32_t count;
};

// A box of colours: a run [begin, end) of the colour list.
struct Box {
  std::size_t begin, end;
  std::uint64_t pixels = 0;
  int widest = 0;  // channel of the largest spread
  int spread = 0;
};

// Sums the box's pixels and finds the channel with the largest max-minus-min range. Spread starts
// at -1, so a box of one colour still records channel 0 with spread 0. On a tie the lower channel
// wins, because only a strictly greater range replaces it.
void Measure(Box& box, const std::vector<Weighted>& colours) {
  std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
  box.pixels = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    box.pixels += colours[i].count;
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], colours[i].rgb[c]);
      hi[c] = std::max(hi[c], colours[i].rgb[c]);
    }
  }
  box.spread = -1;
  for (int c = 0; c < 3; ++c) {
    if (hi[c] - lo[c] > box.spread) {
      box.spread = hi[c] - lo[c];
      box.widest = c;
    }
  }
}

// This is the count-weighted mean, rounded to nearest. For example, 10 with count 1 and 11 with
// count 1 give (21+1)/2 = 11. pixels is never zero here, because every box holds at least one
// colour of count at least 1.
Colour Mean(const Box& box, const std::vector<Weighted>& colours) {
  std::array<std::uint64_t, 3> sum{};
  for (std::size_t i = box.begin; i < box.end; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(colours[i].rgb[c]) * colours[i].count;
  const auto channel = [&](int c) {
    return static_cast<std::uint8_t>((sum[c] + box.pixels / 2) / box.pixels);
  };
  return RGB(channel(0), channel(1), channel(2));
}

}  // namespace

// Copies as many leading palette entries as fit; any entries left over stay black. For example, a
// 16-colour palette at 8 bits gives 16 colours followed by 240 blacks.
std::vector<Colour> LeadingColours(const cPalette& palette, int bits) {
  std::vector<Colour> table(TableSize(bits), RGB(0, 0, 0));
  const auto entries = palette.Entries();
  for (std::size_t k = 0; k < table.size() && k < entries.size(); ++k)
    table[k] = RGB(entries[k].red, entries[k].green, entries[k].blue);
  return table;
}

std::vector<Colour> HalftoneTable(int bits) {
  cPalette palette;
  palette.CreateHalftone();
  return LeadingColours(palette, bits);
}

// Any bits value other than 1 or 4 builds the halftone palette. LeadingColours then throws unless
// bits is 8.
std::vector<Colour> StandardTable(int bits) {
  cPalette palette;
  if (bits == 1) {
    palette.CreateBlackWhite();
  } else if (bits == 4) {
    palette.CreateSixteenColour();
  } else {
    palette.CreateHalftone();
  }
  return LeadingColours(palette, bits);
}

std::vector<Colour> AdaptiveTable(const RgbaBitmap& image, int bits, int alphaThreshold) {
  const std::size_t size = TableSize(bits);
  std::vector<Colour> table(size, RGB(0, 0, 0));  // entry 0 stays black
  std::unordered_map<std::uint32_t, std::uint32_t> histogram;
  // Pixels are read four bytes at a time, and a trailing partial pixel is skipped.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] < alphaThreshold) continue;
    ++histogram[RGB(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2])];
  }
  histogram.erase(RGB(0, 0, 0));  // black has its entry already
  std::vector<Weighted> colours;
  colours.reserve(histogram.size());
  for (const auto& [colour, count] : histogram)
    colours.push_back({{RedOf(colour), GreenOf(colour), BlueOf(colour)}, count});
  if (colours.empty()) return table;
  // Sorted first, so that the table does not depend on the hash map's order.
  std::sort(colours.begin(), colours.end(),
            [](const Weighted& a, const Weighted& b) { return a.rgb < b.rgb; });

  // For 1 bit, wanted is 1, so no split happens and the mean of all colours fills entry 1.
  const std::size_t wanted = size - 1;
  std::vector<Box> boxes{{0, colours.size()}};
  Measure(boxes[0], colours);
  // Splitting stops early when no box has two colours left, which leaves the later table entries
  // black.
  while (boxes.size() < wanted) {
    // The box whose pixels are spread furthest, weighted by how many pixels it holds.
    Box* pick = nullptr;
    double best = 0;
    for (Box& box : boxes) {
      if (box.end - box.begin < 2) continue;
      const double score = static_cast<double>(box.pixels) * box.spread;
      // The first eligible box is taken even with a score of 0, and on equal scores the earlier
      // box is kept.
      if (!pick || score > best) pick = &box, best = score;
    }
    if (!pick) break;  // every box holds one colour
    const int c = pick->widest;
    std::sort(colours.begin() + static_cast<std::ptrdiff_t>(pick->begin),
              colours.begin() + static_cast<std::ptrdiff_t>(pick->end),
              [c](const Weighted& a, const Weighted& b) { return a.rgb[c] < b.rgb[c]; });
    // Cut where half the box's pixels lie on each side, leaving at least one colour on each.
    std::uint64_t seen = 0;
    // The cut lands after the colour that brings the running count to half. Counts 6,1,1 (8
    // pixels) cut after the first colour. Counts 1,1,6 never reach half before the last colour, so
    // the cut falls before it.
    std::size_t cut = pick->begin + 1;
    for (std::size_t i = pick->begin; i + 1 < pick->end; ++i) {
      seen += colours[i].count;
      cut = i + 1;
      if (seen * 2 >= pick->pixels) break;
    }
    Box upper{cut, pick->end};
    // upper is measured and appended only after the pick is done with, because push_back may
    // reallocate and leave pick dangling.
    pick->end = cut;
    Measure(*pick, colours);
    Measure(upper, colours);
    boxes.push_back(upper);
  }
  // Box k fills entry k+1, which keeps entry 0 black.
  for (std::size_t k = 0; k < boxes.size(); ++k) table[k + 1] = Mean(boxes[k], colours);
  return table;
}

std::vector<std::uint8_t> MapToTable(const RgbaBitmap& image, std::span<const Colour> table,
                                     DitherMode dither, int alphaThreshold) {
  if (table.empty()) throw std::invalid_argument("an empty colour table");
  NearestColour nearestColour(table);
  const auto nearest = [&](int r, int g, int b) {
    return static_cast<std::uint8_t>(nearestColour.Index(r, g, b));
  };
  // Transparent pixels are never visited and keep the index nearest black.
  const std::uint8_t black = nearest(0, 0, 0);
  const auto w = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> indices(w * static_cast<std::size_t>(image.height), black);
  // Errors carried to this row and the next, in 1/16ths, with a pixel of room at each end.
  std::vector<std::array<int, 3>> here(w + 2), next(w + 2);
  std::unordered_map<Colour, std::uint8_t> cache;
  for (int y = 0; y < image.height; ++y) {
    // The row just filled becomes the current one, and the cleared buffer collects errors for the
    // row below.
    std::swap(here, next);
    std::fill(next.begin(), next.end(), std::array<int, 3>{});
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      // A transparent pixel neither takes error nor passes any on.
      if (p[3] < alphaThreshold) continue;
      const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
      // Without dithering a colour always maps to the same index, so each distinct colour is
      // searched for only once.
      if (dither == DitherMode::None) {
        const Colour key = RGB(p[0], p[1], p[2]);
        const auto found = cache.find(key);
        indices[i] = found != cache.end()
                         ? found->second
                         : cache.emplace(key, nearest(p[0], p[1], p[2])).first->second;
        continue;
      }
      std::array<int, 3> want{};
      for (int c = 0; c < 3; ++c)
        want[c] = std::clamp(p[c] + (here[static_cast<std::size_t>(x) + 1][c] + 8) / 16, 0, 255);
      const std::uint8_t k = nearest(want[0], want[1], want[2]);
      indices[i] = k;
      const int got[3] = {RedOf(table[k]), GreenOf(table[k]), BlueOf(table[k])};
      for (int c = 0; c < 3; ++c) {
        // The error is taken from the clamped colour, so what the clamp cut off is not carried
        // further.
        const int error = want[c] - got[c];
        here[static_cast<std::size_t>(x) + 2][c] += error * 7;
        next[static_cast<std::size_t>(x)][c] += error * 3;
        next[static_cast<std::size_t>(x) + 1][c] += error * 5;
        next[static_cast<std::size_t>(x) + 2][c] += error * 1;
      }
    }
  }
  return indices;
}
