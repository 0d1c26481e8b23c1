// cFileIcon: importing a 48 x 48 picture at each colour depth, and loading and saving real icons.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"

namespace {

// A 256-colour table like the halftone palette: a 6 x 6 x 6 colour cube, then greys.
std::vector<std::uint8_t> HalftoneLikeTable() {
  // Entries are 4 bytes each in blue, green, red, zero order; the cube's 216 entries fill 864 of
  // the 1024 bytes.
  std::vector<std::uint8_t> table;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Steps of 51 give the six levels 0, 51, ..., 255 in each channel.
        table.insert(table.end(),
                     {static_cast<std::uint8_t>(b * 51), static_cast<std::uint8_t>(g * 51),
                      static_cast<std::uint8_t>(r * 51), 0});
      }
    }
  }
  // The remaining 160 bytes hold 40 greys, i from 0 to 39, so values 0 to 234 in steps of 6.
  for (int i = 0; table.size() < 1024; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 6);
    table.insert(table.end(), {v, v, v, 0});
  }
  return table;
}

// A picture with many distinct colours: gradients and a transparent-colour square.
Surface TestPicture() {
  Surface picture(48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      picture.SetPixel(x, y,
                       RGB(static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 5),
                           static_cast<std::uint8_t>((x + y) * 2)));
    }
  }
  // The square uses the same colour that the benchmark later passes as its last argument to
  // SetIconFromBitmap.
  picture.FillRect(10, 10, 8, 8, RGB(150, 150, 150));
  return picture;
}

void BM_SetIconFromBitmap(benchmark::State& state) {
  // The argument is a colour count, except 24, which stands for 24-bit.
  const auto colours = static_cast<std::int32_t>(state.range(0));
  cFileIcon icon;
  icon.AddImage(48, 48, colours);
  const auto table = HalftoneLikeTable();
  // Only 16 and 256 colours get a palette, cut from the front of the table at 4 bytes per colour
  // (64 bytes for 16); 2 colours and 24-bit get none.
  if (colours == 16 || colours == 256) {
    icon.SetPalette(
        1, std::span<const std::uint8_t>(table).first(static_cast<std::size_t>(4 * colours)));
  }
  const Surface picture = TestPicture();
  // The icon, palette and picture are made once outside the loop, so only the import is timed.
  for (auto _ : state) {
    icon.SetIconFromBitmap(picture, 1, 0, 0, true, RGB(150, 150, 150));
    benchmark::DoNotOptimize(icon.ImageData(1).data());
  }
  state.SetLabel(colours == 24 ? "24-bit" : std::to_string(colours) + " colours");
}
BENCHMARK(BM_SetIconFromBitmap)->Arg(2)->Arg(16)->Arg(256)->Arg(24);

std::vector<std::string> FixtureIcons() {
  std::vector<std::string> icons;
  for (const auto& e : std::filesystem::directory_iterator(std::string(BRX_FIXTURES) + "/icons")) {
    if (e.path().extension() == ".ico") icons.push_back(e.path().string());
  }
  // Sorting fixes which file each argument index picks, since directory order is unspecified.
  std::sort(icons.begin(), icons.end());
  return icons;
}

void BM_LoadAndSaveIcon(benchmark::State& state) {
  const auto icons = FixtureIcons();
  // at() throws when the fixture folder holds fewer icons than the index needs.
  const std::string& source = icons.at(static_cast<std::size_t>(state.range(0)));
  // The process id in the name keeps concurrent runs from writing the same file.
  const std::string target = (std::filesystem::temp_directory_path() /
                              ("bench_icon_" + std::to_string(::getpid()) + ".ico"))
                                 .string();
  for (auto _ : state) {
    cFileIcon icon;
    icon.LoadIcon(source);
    icon.SaveIcon(target);
  }
  std::filesystem::remove(target);
  state.SetLabel(std::filesystem::path(source).filename().string());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(source)));
}
BENCHMARK(BM_LoadAndSaveIcon)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
