// The conversion against the floor: a 6000 x 4000 JPEG rendered into a 48 x 48 icon, in process
// and as a whole brennixico-cli process, beside libjpeg-turbo's own DCT-scaled decode and
// ImageMagick, all in one run. The summary at the end prints the ratios and peak memory.
//
// The test pictures are made on first use and kept beside this program (never committed):
// the 6000 x 4000 plasma JPEG by ImageMagick, the 100-megapixel ones by cjpeg.
// BRX_CLI may name the brennixico-cli to measure; by default the one of this build.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "convert/convert.h"

namespace {

namespace fs = std::filesystem;

fs::path BenchFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string Scratch(const std::string& name);

// Peak resident memory of one run, in megabytes. Measured through /usr/bin/time, a small
// process of its own: a child spawned straight from this (large) program would inherit its
// high-water mark across exec.
double PeakMegabytes(const std::vector<std::string>& argv) {
  const std::string report = Scratch("peak.txt");
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  RunProcess(timed);
  // The figure is the last line; a failed command gets a line about its status first.
  double kilobytes = 0;
  if (std::FILE* f = std::fopen(report.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      double value = 0;
      if (std::sscanf(line, "%lf", &value) == 1) kilobytes = value;
    }
    std::fclose(f);
  }
  std::remove(report.c_str());
  return kilobytes / 1024.0;
}

void MustSucceed(const std::vector<std::string>& argv) {
  if (RunProcess(argv).exitCode != 0) throw std::runtime_error("failed: " + argv[0]);
}

// Made once and kept beside the program: written under a temporary name, renamed when whole.
std::string Cached(const std::string& name, void (*make)(const std::string& path)) {
  const fs::path path = BenchFolder() / name;
  if (!fs::exists(path)) {
    const std::string part = (BenchFolder() / (name + ".part")).string();
    std::cerr << "making " << path.string() << " (once)\n";
    make(part);
    fs::rename(part, path);
  }
  return path.string();
}

const std::string& PlasmaJpeg() {
  static const std::string path = Cached("bench_6000x4000_plasma.jpg", [](const std::string& p) {
    MustSucceed({"/usr/bin/convert", "-size", "6000x4000", "plasma:fractal", "-quality", "90",
                 "jpeg:" + p});
  });
  return path;
}

// A width x height JPEG of a smooth pattern, encoded by cjpeg from a PPM written beside it.
void MakeLargeJpeg(const std::string& path, int width, int height) {
  const std::string ppm = path + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x) * 3] = static_cast<char>(x / 40);
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(y / 40);
        row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>((x + y) / 80);
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + ppm);
  }
  const ProcessResult run =
      RunProcess({"/usr/bin/cjpeg", "-quality", "90", "-outfile", path, ppm});
  std::remove(ppm.c_str());
  if (run.exitCode != 0) throw std::runtime_error("cjpeg failed: " + run.err);
}

const std::string& HundredMegapixelJpeg() {
  static const std::string path =
      Cached("bench_10000x10000.jpg", [](const std::string& p) { MakeLargeJpeg(p, 10000, 10000); });
  return path;
}

const std::string& OverHundredMegapixelJpeg() {
  static const std::string path =
      Cached("bench_10001x10000.jpg", [](const std::string& p) { MakeLargeJpeg(p, 10001, 10000); });
  return path;
}

std::string Cli() {
  if (const char* cli = std::getenv("BRX_CLI")) return cli;
  return (BenchFolder().parent_path() / "cli" / "brennixico-cli").string();
}

std::string Scratch(const std::string& name) {
  return (fs::temp_directory_path() / ("brx-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// Medians and peaks, by name, for the summary.
std::map<std::string, std::vector<double>> g_seconds;
std::map<std::string, double> g_peak;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_RenderScaleModeInto48(benchmark::State& state) {
  const std::string& jpeg = PlasmaJpeg();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Surface image = RenderPictureFile(jpeg, {48, 48, RenderMode::Scale, 0, 0});
    benchmark::DoNotOptimize(image);
    g_seconds["render in process"].push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_RenderScaleModeInto48)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadFullResolution(benchmark::State& state) {
  const std::string& jpeg = PlasmaJpeg();
  for (auto _ : state) {
    Picture picture = LoadPicture(jpeg);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_LoadFullResolution)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole processes, taken in turn in every iteration so that they share the machine's state.
struct Contender {
  const char* name;
  std::vector<std::string> argv;
};

std::vector<Contender> Contenders(bool withSlowImageMagick) {
  const std::string& jpeg = PlasmaJpeg();
  std::vector<Contender> list = {
      {"djpeg -scale 1/8", {"/usr/bin/djpeg", "-scale", "1/8", jpeg}},
      {"brennixico-cli convert",
       {Cli(), "convert", jpeg, "-o", Scratch("cli.ico"), "--size", "48", "--colours", "256"}},
      {"ImageMagick told the size",
       {"/usr/bin/convert", "-define", "jpeg:size=96x96", jpeg, "-resize", "48x48!", "-colors",
        "256", Scratch("im-sized.ico")}},
  };
  if (withSlowImageMagick) {
    list.push_back(
        {"ImageMagick",
         {"/usr/bin/convert", jpeg, "-resize", "48x48!", "-colors", "256", Scratch("im.ico")}});
  }
  return list;
}

void MeasureContenders(benchmark::State& state, bool withSlowImageMagick) {
  const auto contenders = Contenders(withSlowImageMagick);
  for (const auto& c : contenders) g_peak[c.name] = std::max(g_peak[c.name], PeakMegabytes(c.argv));
  for (auto _ : state) {
    double total = 0;
    for (const auto& c : contenders) {
      const ProcessResult run = RunProcess(c.argv);
      if (run.exitCode != 0) {
        state.SkipWithError((std::string(c.name) + " failed").c_str());
        return;
      }
      g_seconds[c.name].push_back(run.seconds);
      total += run.seconds;
    }
    state.SetIterationTime(total);
  }
  for (const auto& c : contenders) {
    state.counters[std::string(c.name) + " ms"] = Median(g_seconds[c.name]) * 1000;
  }
}

void BM_ProcessesSideBySide(benchmark::State& state) { MeasureContenders(state, false); }
BENCHMARK(BM_ProcessesSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ProcessesWithUnsizedImageMagick(benchmark::State& state) { MeasureContenders(state, true); }
BENCHMARK(BM_ProcessesWithUnsizedImageMagick)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Crop mode decodes the whole picture (up to 200 megapixels are converted); here 100 of them.
void BM_CropHundredMegapixels(benchmark::State& state) {
  const std::vector<std::string> argv = {
      Cli(),    "convert", HundredMegapixelJpeg(), "-o", Scratch("crop.ico"), "--crop", "5000,5000",
      "--size", "48"};
  g_peak["crop of 100 MP"] = PeakMegabytes(argv);
  for (auto _ : state) {
    const ProcessResult run = RunProcess(argv);
    if (run.exitCode != 0) {
      state.SkipWithError("the 100-megapixel crop failed");
      return;
    }
    g_seconds["crop of 100 MP"].push_back(run.seconds);
    state.SetIterationTime(run.seconds);
  }
}
BENCHMARK(BM_CropHundredMegapixels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void CheckOverHundredMegapixelsRefused() {
  const std::vector<std::string> argv = {
      Cli(), "convert", OverHundredMegapixelJpeg(), "-o", Scratch("refused.ico"), "--crop", "0,0"};
  const double peak = PeakMegabytes(argv);
  const ProcessResult run = RunProcess(argv);
  const std::string& message = run.err;
  std::printf("10001 x 10000 in crop mode: exit status %d, %.0f MB, %.3f s: %s", run.exitCode, peak,
              run.seconds, message.empty() ? "(no message)\n" : message.c_str());
}

void PrintSummary() {
  auto median = [](const char* name) {
    const auto it = g_seconds.find(name);
    return it == g_seconds.end() ? 0.0 : Median(it->second);
  };
  const double djpeg = median("djpeg -scale 1/8");
  std::printf("\n%-32s %10s %10s\n", "median of the runs", "seconds", "peak MB");
  for (const auto& [name, seconds] : g_seconds) {
    if (g_peak.count(name)) {
      std::printf("%-32s %10.4f %10.1f\n", name.c_str(), Median(seconds), g_peak[name]);
    } else {
      std::printf("%-32s %10.4f %10s\n", name.c_str(), Median(seconds), "-");
    }
  }
  if (djpeg > 0) {
    std::printf("\nrender in process / djpeg process       %.2f (target <= 1.3)\n",
                median("render in process") / djpeg);
    std::printf("brennixico-cli process / djpeg process  %.2f (target <= 2)\n",
                median("brennixico-cli convert") / djpeg);
    if (median("brennixico-cli convert") > 0) {
      std::printf("ImageMagick told the size / cli         %.2f (target >= 4)\n",
                  median("ImageMagick told the size") / median("brennixico-cli convert"));
      if (median("ImageMagick") > 0) {
        std::printf("ImageMagick / cli                       %.2f\n",
                    median("ImageMagick") / median("brennixico-cli convert"));
      }
    }
    std::printf("brennixico-cli peak memory              %.1f MB (target < 50)\n",
                g_peak.count("brennixico-cli convert") ? g_peak["brennixico-cli convert"] : 0.0);
  }
  for (const char* name : {"cli.ico", "im-sized.ico", "im.ico", "crop.ico"}) {
    std::remove(Scratch(name).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  CheckOverHundredMegapixelsRefused();
  benchmark::Shutdown();
  return 0;
}
