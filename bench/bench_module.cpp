// Icon groups out of a large library: opening it (headers and resource directory), reading every
// group, and writing every group into a folder as `brennixico-cli extract --all` does.
//
// The library is not part of the project: name one in BRX_BENCH_DLL, for example shell32.dll
// from Debian's libwine package (about 15 MB, 184 icon groups):
//   apt-get download libwine && dpkg-deb -x libwine_*.deb wine
//   BRX_BENCH_DLL=wine/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll bench_module
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/module.h"

namespace {

const char* Library(benchmark::State& state) {
  const char* path = std::getenv("BRX_BENCH_DLL");
  if (path == nullptr || *path == '\0') {
    state.SkipWithError("set BRX_BENCH_DLL to a large library (see the top of bench_module.cpp)");
    return nullptr;
  }
  return path;
}

void BM_OpenModule(benchmark::State& state) {
  const char* path = Library(state);
  if (path == nullptr) return;
  for (auto _ : state) {
    Module module;
    if (!module.Open(path)) {
      state.SkipWithError(module.Error().c_str());
      return;
    }
    benchmark::DoNotOptimize(module.Names(ResourceKey::Number(ResourceType::kGroupIcon)).size());
  }
}
BENCHMARK(BM_OpenModule)->Unit(benchmark::kMillisecond);

// Opens the library and hands each group that reads to `use` as an icon; the number read.
template <typename Use>
std::size_t ForEveryGroup(const char* path, Use use) {
  Module module;
  module.Open(path);
  std::size_t groups = 0;
  for (const auto& key : module.Names(ResourceKey::Number(ResourceType::kGroupIcon))) {
    cFileIcon icon;
    try {
      if (!icon.LoadIconFromEXE(module, 0, key.AsName())) continue;
    } catch (const ClassError&) {
      continue;
    }
    use(key, icon);
    ++groups;
  }
  return groups;
}

// Every group read into an icon and laid out as an icon file, in memory.
void BM_ReadEveryGroup(benchmark::State& state) {
  const char* path = Library(state);
  if (path == nullptr) return;
  std::size_t groups = 0, bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    groups = ForEveryGroup(path, [&](const ResourceKey&, const cFileIcon& icon) {
      bytes += icon.IconFileBytes().size();
    });
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadEveryGroup)->Unit(benchmark::kMillisecond);

// The same, each group written as an icon file into a folder: a new folder (0), or the folder
// of an earlier run (1), whose files already hold the same bytes and are only read.
void BM_ExtractEveryGroupIntoAFolder(benchmark::State& state) {
  const char* path = Library(state);
  if (path == nullptr) return;
  const bool again = state.range(0) != 0;
  const auto folder =
      std::filesystem::temp_directory_path() / ("brx_bench_module_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::size_t groups = 0;
  for (auto _ : state) {
    if (!again) {
      state.PauseTiming();
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      state.ResumeTiming();
    }
    ReplaceBatch batch;
    groups = ForEveryGroup(path, [&](const ResourceKey& key, const cFileIcon& icon) {
      batch.Add((folder / ("group_" + key.ToString() + ".ico")).string(), icon.IconFileBytes());
    });
    batch.Commit();
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetLabel(again ? "folder of an earlier run" : "new folder");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExtractEveryGroupIntoAFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
