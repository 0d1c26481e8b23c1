// Each 1024 x 1024 picture with alpha of bench_pictures.h (clean artwork, the same with photo
// grain, a radial gradient, a logo with hard edges, a photo-like texture) made into the
// eight-image icon of the windows profile (PNG for 256), in process, as a whole brennixico-cli
// process, and by ImageMagick's "-define icon:auto-resize=256,64,48,40,32,24,20,16" beside it.
// The in-process run reports both writers' files and their 256 x 256 PNG images in bytes.
//
// BRX_CLI may name the brennixico-cli to measure; by default the one of this build.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "convert/multisize.h"

namespace {

using namespace bench_pictures;

// The wall time of one run of the program, which must succeed.
double SecondsOfRun(const std::vector<std::string>& argv) {
  const ProcessResult run = RunProcess(argv);
  if (run.exitCode != 0) throw std::runtime_error(argv[0] + " failed");
  return run.seconds;
}

MultiSizeOptions Windows() {
  const IconProfile& p = *FindIconProfile("windows");
  MultiSizeOptions options;
  options.sizes = p.sizes;
  options.bitCounts = p.bitCounts;
  options.png = p.png;
  return options;
}

// The bytes of the icon file's largest PNG image.
double PngImageBytes(const std::string& iconFile) {
  cFileIcon icon;
  if (!icon.LoadIcon(iconFile)) throw std::runtime_error("cannot read " + iconFile);
  std::size_t bytes = 0;
  for (std::int32_t i = 1; i <= icon.ImageCount(); ++i)  // numbered from 1
    if (icon.IsPngImage(i)) bytes = std::max(bytes, icon.ImageData(i).size());
  return static_cast<double>(bytes);
}

const char* Name(const benchmark::State& state) {
  return kSourceNames[static_cast<Source>(state.range(0))];
}

void BM_WindowsProfileInProcess(benchmark::State& state) {
  const std::string picture = Picture1024(static_cast<Source>(state.range(0)));
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = BuildMultiSizeIcon(picture, Windows()).IconFileBytes();
    benchmark::DoNotOptimize(file.data());
  }
  // Both writers' files, side by side.
  const fs::path ours = BenchFolder() / ("multisize_inprocess_" + std::string(Name(state)) + ".ico");
  const fs::path theirs =
      BenchFolder() / ("multisize_imagemagick_" + std::string(Name(state)) + ".ico");
  const std::vector<std::uint8_t> file = BuildMultiSizeIcon(picture, Windows()).IconFileBytes();
  std::ofstream(ours.string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  RunImageMagick({picture, "-define", "icon:auto-resize=256,64,48,40,32,24,20,16"}, theirs);
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["imagemagick_bytes"] = static_cast<double>(fs::file_size(theirs));
  state.counters["png256_bytes"] = PngImageBytes(ours.string());
  state.counters["imagemagick_png256_bytes"] = PngImageBytes(theirs.string());
}
BENCHMARK(BM_WindowsProfileInProcess)
    ->ArgName("source")
    ->DenseRange(0, kSources - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void TimeProcess(benchmark::State& state, const std::vector<std::string>& argv,
                 const fs::path& output) {
  for (auto _ : state) state.SetIterationTime(SecondsOfRun(argv));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(output));
}

void BM_CliWindowsProfile(benchmark::State& state) {
  const char* cli = std::getenv("BRX_CLI");
  const fs::path out = BenchFolder() / ("multisize_cli_" + std::string(Name(state)) + ".ico");
  TimeProcess(state,
              {cli ? cli : (BenchFolder().parent_path() / "cli" / "brennixico-cli").string(),
               "convert", Picture1024(static_cast<Source>(state.range(0))), "--profile",
               "windows", "-o", out.string()},
              out);
}
BENCHMARK(BM_CliWindowsProfile)
    ->ArgName("source")
    ->DenseRange(0, kSources - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

void BM_ImageMagickAutoResize(benchmark::State& state) {
  const fs::path out =
      BenchFolder() / ("multisize_imagemagick_" + std::string(Name(state)) + ".ico");
  TimeProcess(state,
              {"/usr/bin/convert", Picture1024(static_cast<Source>(state.range(0))), "-define",
               "icon:auto-resize=256,64,48,40,32,24,20,16", out.string()},
              out);
}
BENCHMARK(BM_ImageMagickAutoResize)
    ->ArgName("source")
    ->DenseRange(0, kSources - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Qt draws the test picture; offscreen, since nothing is shown.
  static char platform[] = "QT_QPA_PLATFORM=offscreen";
  putenv(platform);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
