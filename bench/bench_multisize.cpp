// A 1024 x 1024 picture with alpha (clean artwork, and the same with photo grain) made into the
// eight-image icon of the windows profile (PNG for 256), in process, as a whole brennixico-cli
// process, and by ImageMagick's
// "-define icon:auto-resize=256,64,48,40,32,24,20,16" beside it, with each file's size.
//
// The picture is made on first use and kept beside this program (never committed).
// BRX_CLI may name the brennixico-cli to measure; by default the one of this build.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "convert/multisize.h"

namespace {

namespace fs = std::filesystem;

fs::path BenchFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A disc of gradients with a soft transparent edge, as artwork is drawn; with `noise`, grain of
// +-4 in every channel as a photo has, which no writer can compress away.
std::string Picture1024(bool noise) {
  const fs::path path =
      BenchFolder() / (noise ? "multisize_1024_alpha_grain.png" : "multisize_1024_alpha.png");
  if (fs::exists(path)) return path.string();
  QImage image(1024, 1024, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(400, 380), 620);
    gradient.setColorAt(0, QColor(255, 220, 80));
    gradient.setColorAt(0.5, QColor(220, 60, 40));
    gradient.setColorAt(1, QColor(40, 30, 120));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 18));
    painter.drawEllipse(QRectF(60, 60, 904, 904));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.drawRoundedRect(QRectF(300, 420, 420, 180), 60, 60);
  }
  std::uint32_t seed = 12345;
  for (int y = 0; y < 1024 && noise; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 1024; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 29) - 4;
      const QRgb p = line[x];
      if (qAlpha(p) == 0) continue;
      line[x] = qRgba(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                      std::clamp(qBlue(p) + n, 0, 255), qAlpha(p));
    }
  }
  if (!image.save(QString::fromStdString(path.string()), "PNG"))
    throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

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

void BM_WindowsProfileInProcess(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  const std::string picture = Picture1024(noise);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = BuildMultiSizeIcon(picture, Windows()).IconFileBytes();
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  // Kept for comparing with the other writers' files.
  const std::vector<std::uint8_t> file = BuildMultiSizeIcon(picture, Windows()).IconFileBytes();
  std::ofstream(
      (BenchFolder() / (noise ? "multisize_inprocess_grain.ico" : "multisize_inprocess.ico"))
          .string(),
      std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}
BENCHMARK(BM_WindowsProfileInProcess)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void TimeProcess(benchmark::State& state, const std::vector<std::string>& argv,
                 const fs::path& output) {
  for (auto _ : state) state.SetIterationTime(SecondsOfRun(argv));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(output));
}

void BM_CliWindowsProfile(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  const char* cli = std::getenv("BRX_CLI");
  const fs::path out = BenchFolder() / (noise ? "multisize_cli_grain.ico" : "multisize_cli.ico");
  TimeProcess(state,
              {cli ? cli : (BenchFolder().parent_path() / "cli" / "brennixico-cli").string(),
               "convert", Picture1024(noise), "--profile", "windows", "-o", out.string()},
              out);
}
BENCHMARK(BM_CliWindowsProfile)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

void BM_ImageMagickAutoResize(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  const fs::path out =
      BenchFolder() / (noise ? "multisize_imagemagick_grain.ico" : "multisize_imagemagick.ico");
  TimeProcess(state,
              {"/usr/bin/convert", Picture1024(noise), "-define",
               "icon:auto-resize=256,64,48,40,32,24,20,16", out.string()},
              out);
}
BENCHMARK(BM_ImageMagickAutoResize)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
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
