// Metafiles as they grow: N clip changes each followed by a rectangle (EMF), and N rectangles
// (EMF and WMF), loaded and drawn at icon size. The clip changes must cost in proportion to N;
// the fitted complexity is printed beside the times.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "picture/metafile.h"
#include "platform/bytes.h"
#include "platform/surface.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Record(Bytes& out, std::uint32_t type, std::initializer_list<std::uint32_t> params) {
  bytes::PutU32(out, type);
  bytes::PutU32(out, static_cast<std::uint32_t>(8 + 4 * params.size()));
  for (std::uint32_t p : params) bytes::PutU32(out, p);
}

// An EMF of 1000 x 1000 device pixels with a red brush; `body` adds the records.
template <class Body>
Bytes Emf(Body body) {
  Bytes out;
  Record(out, 1, {0, 0, 999, 999, 0, 0, 26458, 26458, 0x464D4520, 0x10000,
                  0, 0, 4,   0,   0, 0, 1000,  1000,  264,        264});
  Record(out, 39, {1, 0, 0x0000FF, 0});  // a red brush, selected
  Record(out, 37, {1});
  body(out);
  Record(out, 14, {0, 16, 20});
  bytes::SetU32(out, 48, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::uint32_t Step(std::int64_t i, int range) { return static_cast<std::uint32_t>(i % range); }

void Draw(benchmark::State& state, const Bytes& file, bool wmf) {
  for (auto _ : state) {
    const auto drawing = wmf ? LoadWmf(file) : LoadEmf(file);
    Surface icon(32, 32, RGB(255, 255, 255));
    drawing->Draw(icon, 0, 0, 32, 32);
    benchmark::DoNotOptimize(icon.Point(16, 16));
  }
  state.SetComplexityN(state.range(0));
}

void BM_EmfClipChanges(benchmark::State& state) {
  const Bytes file = Emf([&](Bytes& out) {
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      Record(out, 30, {Step(i, 400), Step(i, 400), 999 - Step(i, 400), 999 - Step(i, 400)});
      Record(out, 43, {10 + Step(i, 500), 10, 500 + Step(i, 400), 900});
    }
  });
  Draw(state, file, false);
}
BENCHMARK(BM_EmfClipChanges)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(8000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_EmfRectangles(benchmark::State& state) {
  const Bytes file = Emf([&](Bytes& out) {
    for (std::int64_t i = 0; i < state.range(0); ++i)
      Record(out, 43, {Step(i, 900), Step(i, 700), Step(i, 900) + 50, Step(i, 700) + 50});
  });
  Draw(state, file, false);
}
BENCHMARK(BM_EmfRectangles)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(95000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void WmfRecord(Bytes& out, std::uint16_t function, std::initializer_list<std::uint16_t> params) {
  bytes::PutU32(out, static_cast<std::uint32_t>(3 + params.size()));
  bytes::PutU16(out, function);
  for (std::uint16_t p : params) bytes::PutU16(out, p);
}

void BM_WmfRectangles(benchmark::State& state) {
  Bytes body;
  WmfRecord(body, 0x020C, {1000, 1000});  // the window's extent
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const auto x = static_cast<std::uint16_t>(i % 900), y = static_cast<std::uint16_t>(i % 700);
    WmfRecord(body, 0x041B,
              {static_cast<std::uint16_t>(y + 50), static_cast<std::uint16_t>(x + 50), y, x});
  }
  WmfRecord(body, 0, {});
  // The placeable header (1000 units square at 1440 to the inch) and the metafile header.
  Bytes file;
  std::uint16_t sum = 0;
  for (const std::uint16_t w :
       std::initializer_list<std::uint16_t>{0xCDD7, 0x9AC6, 0, 0, 0, 1000, 1000, 1440, 0, 0}) {
    bytes::PutU16(file, w);
    sum ^= w;
  }
  bytes::PutU16(file, sum);
  for (const std::uint16_t w : std::initializer_list<std::uint16_t>{1, 9, 0x0300})
    bytes::PutU16(file, w);
  bytes::PutU32(file, static_cast<std::uint32_t>(9 + body.size() / 2));
  bytes::PutU16(file, 0);
  bytes::PutU32(file, 7);
  bytes::PutU16(file, 0);
  file.insert(file.end(), body.begin(), body.end());
  Draw(state, file, true);
}
BENCHMARK(BM_WmfRectangles)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(95000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Text in metafiles is measured with Qt's fonts, which need a GUI application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
