// The 256 x 256 PNG image of an icon, encoded from the pixels the windows profile draws of each
// test picture (bench_pictures.h): time and bytes of the encoder as it stands (PngEntry), and of
// other searches beside it (PngSearch), so the choice of tries can be measured again. The
// "imagemagick" sources are ImageMagick's own 256 pixels of the same picture (from its
// auto-resize icon), through our encoder: what the pixels alone change in the size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "convert/multisize.h"
#include "icon/png_encode.h"

namespace {

using namespace bench_pictures;

// Our 256 pixels of a source, or ImageMagick's.
const RgbaBitmap& Pixels(Source source, bool imagemagick) {
  static std::map<std::pair<int, bool>, RgbaBitmap> made;
  RgbaBitmap& pixels = made[{source, imagemagick}];
  if (!pixels.Empty()) return pixels;
  const std::string picture = Picture1024(source);
  if (!imagemagick) {
    const int side[] = {256};
    pixels = std::move(RenderSides(picture, side, Placement::Fit)[0]);
    return pixels;
  }
  const fs::path icon = BenchFolder() / ("png_imagemagick_" + std::string(kSourceNames[source]) + ".ico");
  RunImageMagick({picture, "-define", "icon:auto-resize=256,64,48,40,32,24,20,16"}, icon);
  pixels = LargestPngImage(icon.string());
  return pixels;
}

void Encode(benchmark::State& state, Source source, bool imagemagick, const PngSearch* search) {
  const RgbaBitmap& image = Pixels(source, imagemagick);
  if (image.Empty()) {
    state.SkipWithError("no pixels to encode");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> png =
        search ? EncodePngWith(image, PngChannels::Rgba, *search)
               : EncodePng(image, PngChannels::Rgba);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

struct Named {
  const char* name;
  PngSearch search;
};

// Searches worth comparing: the encoder before this one (each row's filter by the smallest sum
// of magnitudes, level 6), single strategies, the probe as it was (four bands of 16 rows from
// the first row to the last, close calls within 3 % encoded whole), and probes with other bands,
// levels, close calls and filters. Centred bands, level 6, runs weighed and close calls within
// 64 bytes unless named.
const std::vector<Named>& Searches() {
  using F = PngFilter;
  const std::vector<F> three = {F::None, F::Up, F::MinSum};
  const std::vector<F> six = {F::None, F::Sub, F::Up, F::Average, F::Paeth, F::MinSum};
  std::vector<F> seven = six;
  seven.push_back(F::FewestPairs);
  static const std::vector<Named> searches = {
      {"minsum_6", {{F::MinSum}, 1, 1, 6, 6}},
      {"none_6", {{F::None}, 1, 1, 6, 6}},
      {"sub_6", {{F::Sub}, 1, 1, 6, 6}},
      {"up_6", {{F::Up}, 1, 1, 6, 6}},
      {"average_6", {{F::Average}, 1, 1, 6, 6}},
      {"paeth_6", {{F::Paeth}, 1, 1, 6, 6}},
      {"pairs_6", {{F::FewestPairs}, 1, 1, 6, 6}},
      {"three_edge_to_edge_4x16_close3", {three, 4, 16, 1, 6, 3, true, 0, PngBands::EdgeToEdge}},
      {"three_centred_3x24_without_runs", {three, 3, 24, 1, 6, 0, false, 64}},
      {"three_centred_3x24_close3", {three, 3, 24, 1, 6, 3, true, 0}},
      {"three_centred_3x24_no_close_calls", {three, 3, 24, 1, 6, 0, true, 0}},
      {"three_centred_3x24_close256bytes", {three, 3, 24, 1, 6, 0, true, 256}},
      {"three_centred_3x20", {three, 3, 20, 1, 6, 0, true, 64}},
      {"three_centred_3x32", {three, 3, 32, 1, 6, 0, true, 64}},
      {"three_centred_4x16", {three, 4, 16, 1, 6, 0, true, 64}},
      {"three_centred_4x24", {three, 4, 24, 1, 6, 0, true, 64}},
      {"three_centred_3x24_level5", {three, 3, 24, 1, 5, 0, true, 64}},
      {"three_centred_3x24_level7", {three, 3, 24, 1, 7, 0, true, 64}},
      {"three_centred_3x24_probe2", {three, 3, 24, 2, 6, 0, true, 64}},
      {"six_centred_3x24", {six, 3, 24, 1, 6, 0, true, 64}},
      {"seven_centred_3x24", {seven, 3, 24, 1, 6, 0, true, 64}},
  };
  return searches;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt draws the artwork; offscreen, since nothing is shown.
  static char platform[] = "QT_QPA_PLATFORM=offscreen";
  putenv(platform);
  QGuiApplication app(argc, argv);
  for (int s = 0; s < kSources; ++s) {
    const auto source = static_cast<Source>(s);
    for (const bool imagemagick : {false, true}) {
      const std::string pixels = std::string(imagemagick ? "imagemagick_" : "") + kSourceNames[s];
      benchmark::RegisterBenchmark(("PngEntry/" + pixels).c_str(), Encode, source, imagemagick,
                                   nullptr)
          ->Unit(benchmark::kMillisecond);
      for (const Named& named : Searches())
        benchmark::RegisterBenchmark(("PngSearch/" + pixels + "/" + named.name).c_str(), Encode,
                                     source, imagemagick, &named.search)
            ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
