// An SVG drawing (the badge fixture) made into a macOS icon (.icns: 16 to 1024, PNG, and RLE
// with masks for 16 and 32) and into a web site's favicon set, beside the windows profile's
// icon of the same drawing, each per pixel drawn and written: the pixels of every image the file
// stores once (an image stored under two types, as 32 px is under icp5 and ic11, counts once).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "convert/favicon.h"
#include "convert/multisize.h"

namespace {

const std::string kDrawing = std::string(BRX_FIXTURES) + "/metafiles/badge.svg";

double SquaredSum(const std::vector<int>& sides) {
  return std::accumulate(sides.begin(), sides.end(), 0.0,
                         [](double sum, int side) { return sum + double(side) * side; });
}

// The wall time of one run per pixel written, in nanoseconds (shown with an "s" by the library's
// units; the work runs on several threads, so wall time is what counts).
void PerPixel(benchmark::State& state, double pixels) {
  state.counters["pixels"] = pixels;
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WindowsProfile(benchmark::State& state) {
  const IconProfile& p = *FindIconProfile("windows");
  MultiSizeOptions options;
  options.sizes = p.sizes;
  options.bitCounts = p.bitCounts;
  options.png = p.png;
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = BuildMultiSizeIcon(kDrawing, options).IconFileBytes();
    benchmark::DoNotOptimize(file.data());
  }
  PerPixel(state, SquaredSum(p.sizes));
}
BENCHMARK(BM_WindowsProfile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_MacosIcns(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = BuildIcnsFile(kDrawing, Placement::Fit);
    benchmark::DoNotOptimize(file.data());
  }
  // Every side as PNG, and 16 and 32 once more as RLE colour with a mask.
  PerPixel(state, SquaredSum(FindIconProfile("macos")->sizes) + SquaredSum({16, 32}));
}
BENCHMARK(BM_MacosIcns)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Favicon(benchmark::State& state) {
  for (auto _ : state) {
    const FaviconSet set = BuildFaviconSet(kDrawing, FaviconOptions{});
    benchmark::DoNotOptimize(set.files.data());
  }
  // favicon.ico, apple-touch-icon, icon-192, icon-512 and the maskable 512.
  PerPixel(state, SquaredSum({16, 32, 48, 180, 192, 512, 512}));
}
BENCHMARK(BM_Favicon)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // SVG drawings are drawn through Qt; offscreen, since nothing is shown.
  static char platform[] = "QT_QPA_PLATFORM=offscreen";
  putenv(platform);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
