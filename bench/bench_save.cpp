// The save page and the mask editor at the largest icon size, 48 x 48: the colour scan and the
// automatic mask on the editor's 336 x 336 view, and writing the icon by each method.
//
// Saves are measured twice: into /dev/shm (memory: the conversion and the write, with a sync
// that costs nothing) and into the build folder on disk (the same plus the file system's sync).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "convert/convert.h"
#include "pages/MskColorGrid.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 48;

// A 48-pixel picture as a render leaves it: a smooth gradient with a flat background in the
// corner colour over about half of it, and a few stray pixels of that colour elsewhere.
Surface Picture48() {
  Surface s(kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool background = x + y < kSize || (x * 7 + y * 3) % 41 == 0;
      s.SetPixel(x, y,
                 background
                     ? RGB(240, 240, 250)
                     : RGB(static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 5),
                           static_cast<std::uint8_t>(255 - x * 2)));
    }
  }
  return s;
}

struct EditorSurfaces {
  MaskGrid::Geometry g;
  Surface view;
  Surface small;
};

EditorSurfaces FreshEditor(const Surface& picture) {
  EditorSurfaces e{MaskGrid::GeometryFor(kSize, kSize), Surface(), picture};
  MaskGrid::DrawView(e.view, Picture::FromBitmap(picture), e.g);
  return e;
}

// Each iteration starts from the unmarked view; restoring it is not timed.
template <class Mark>
void RunMark(benchmark::State& state, const Surface& picture, Mark mark) {
  const EditorSurfaces fresh = FreshEditor(picture);
  EditorSurfaces e = fresh;
  int marked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    e = fresh;
    state.ResumeTiming();
    marked = mark(e);
    benchmark::DoNotOptimize(e.small);
  }
  state.counters["cells"] = marked;
}

void BM_ColourModeScan48(benchmark::State& state) {
  // A click in the gradient: a colour few cells share, so the cost is the scan itself.
  RunMark(state, Picture48(), [](EditorSurfaces& e) {
    const auto colour = MaskGrid::PickColour(e.view, 40 * e.g.step + 3, 40 * e.g.step + 3);
    return MaskGrid::MarkColour(e.view, e.small, e.g, *colour);
  });
}
BENCHMARK(BM_ColourModeScan48)->Unit(benchmark::kMicrosecond);

void BM_AutomaticMask48(benchmark::State& state) {
  // The corner's colour covers half the picture: the scan and over a thousand marks.
  RunMark(state, Picture48(), [](EditorSurfaces& e) {
    const auto corner = MaskGrid::PickColour(e.view, 1, 1);
    return MaskGrid::MarkColour(e.view, e.small, e.g, *corner);
  });
}
BENCHMARK(BM_AutomaticMask48)->Unit(benchmark::kMicrosecond);

void BM_AutomaticMaskWholePicture48(benchmark::State& state) {
  // The worst case: one colour everywhere, every cell marked.
  RunMark(state, Surface(kSize, kSize, RGB(240, 240, 250)), [](EditorSurfaces& e) {
    return MaskGrid::MarkColour(e.view, e.small, e.g, *MaskGrid::PickColour(e.view, 1, 1));
  });
}
BENCHMARK(BM_AutomaticMaskWholePicture48)->Unit(benchmark::kMicrosecond);

// The first method at 256, 16 and 2 colours and true colour, then the image list, then BMP.
constexpr int kFirstMethodColours[] = {256, 16, 2, 24};
constexpr int kImageList = 4;
constexpr int kBmp = 5;

void Save(int method, const Surface& image, const std::string& path) {
  if (method == kImageList) {
    WriteIconImageListMethod(image, path);
  } else if (method == kBmp) {
    WriteBmp(image, path);
  } else {
    WriteIconFirstMethod(image, kFirstMethodColours[method], path);
  }
}

void BM_Save48(benchmark::State& state, const fs::path& folder) {
  const int method = static_cast<int>(state.range(0));
  Surface image = Picture48();
  image.FillRect(0, 0, 8, 8, kMaskColour);
  const std::string path = (folder / ("bench_save_" + std::to_string(method) + ".out")).string();
  for (auto _ : state) Save(method, image, path);
  std::remove(path.c_str());
}

void BM_Save48InMemory(benchmark::State& state) { BM_Save48(state, "/dev/shm"); }
void BM_Save48OnDisk(benchmark::State& state) {
  BM_Save48(state, fs::read_symlink("/proc/self/exe").parent_path());
}

// Arguments: 0 ICO 256 colours, 1 ICO 16, 2 ICO 2, 3 ICO true colour, 4 image list, 5 BMP.
BENCHMARK(BM_Save48InMemory)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save48OnDisk)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
