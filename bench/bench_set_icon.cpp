// set-icon on a large library, as a user runs it (the command-line program, its wall time and its
// peak memory beside the library's size), and listing icon groups of a 16-bit library against a
// PE one holding the same groups (time per group).
//
// The large library is BRX_BENCH_DLL when set (Wine's shell32.dll, about 15 MB, is the usual
// one); otherwise one of about 15 MB is built with the cross binutils (code, data, 100 icon
// groups, and a section after the resources, so that the rewrite moves what follows them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/module.h"
#include "tests/support/ne_file.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("brx_bench_set_icon_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kIcon = fs::path(BRX_FIXTURES) / "executables/hh_x86_64.group101.expected.ico";

bool Shell(const std::string& command) {
  return std::system(("cd '" + Folder().string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A library built with `groups` icon groups of the fixture icon, `codeBytes` of code and
// `dataBytes` of data; its path, or "" when the cross binutils are missing.
std::string BuildLibrary(const std::string& name, int groups, long codeBytes, long dataBytes) {
  const fs::path dir = Folder();
  fs::copy_file(kIcon, dir / "group.ico", fs::copy_options::overwrite_existing);
  std::ofstream(dir / (name + ".s"))
      << ".text\n.globl start\nstart:\n  ret\n  .fill " << codeBytes << ",1,0x90\n"
      << ".data\n  .fill " << dataBytes << ",1,7\n"
      << ".section .tail,\"dr\"\n  .fill 65536,1,9\n";
  std::ofstream rc(dir / (name + ".rc"));
  for (int k = 1; k <= groups; ++k) rc << k << " ICON \"group.ico\"\n";
  rc.close();
  std::ofstream(dir / "order.ld")
      << "SECTIONS\n{\n"
      << ".text __image_base__ + __section_alignment__ : { *(.text) }\n"
      << ".data BLOCK(__section_alignment__) : { *(.data) }\n"
      << ".rsrc BLOCK(__section_alignment__) : { *(.rsrc) *(SORT(.rsrc$*)) }\n"
      << ".tail BLOCK(__section_alignment__) : { *(.tail) }\n}\n";
  const std::string x = "x86_64-w64-mingw32";
  if (!Shell(x + "-as -o " + name + ".o " + name + ".s && " + x + "-windres --preprocessor=cat -i " +
             name + ".rc -o " + name + "_res.o && " + x + "-ld --dll -T order.ld -e start -o " +
             name + ".dll " + name + ".o " + name + "_res.o")) {
    return {};
  }
  return (dir / (name + ".dll")).string();
}

const std::string& LargeLibrary() {
  static const std::string path = [] {
    const char* given = std::getenv("BRX_BENCH_DLL");
    if (given != nullptr && *given != '\0') return std::string(given);
    return BuildLibrary("large", 100, 6L << 20, 2L << 20);
  }();
  return path;
}

// Runs a program to its end: wall time, and its peak resident memory in bytes.
struct Measured {
  double seconds = 0;
  double peakBytes = 0;
  int status = -1;
};
Measured Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Measured m;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return m;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// brennixico-cli set-icon LIBRARY ICON -o OUT: seconds per run (the time reported), and the
// peak memory of the process against the library's size, whole and over what the same command
// takes on a tiny library (the program itself).
void BM_SetIconOnALargeLibrary(benchmark::State& state) {
  const std::string& library = LargeLibrary();
  if (library.empty()) {
    state.SkipWithError("no large library: set BRX_BENCH_DLL, or install binutils-mingw-w64");
    return;
  }
  const std::string small = BuildLibrary("small", 1, 16, 16);
  const std::string out = (Folder() / "out.dll").string();
  const double size = static_cast<double>(fs::file_size(library));
  const Measured baseline = Run({BRX_CLI, "set-icon", small, kIcon.string(), "-o", out});
  Measured m;
  for (auto _ : state) {
    m = Run({BRX_CLI, "set-icon", library, kIcon.string(), "-o", out});
    if (m.status != 0) {
      state.SkipWithError("set-icon failed on the library");
      return;
    }
    state.SetIterationTime(m.seconds);
  }
  state.counters["MB"] = size / 1e6;
  state.counters["peak_over_file"] = m.peakBytes / size;
  state.counters["peak_less_program_over_file"] = (m.peakBytes - baseline.peakBytes) / size;
  state.SetLabel(std::getenv("BRX_BENCH_DLL") ? "BRX_BENCH_DLL" : "built with the cross binutils");
}
BENCHMARK(BM_SetIconOnALargeLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Listing: open the library and read every group into an icon; the time per group.
void ListGroups(benchmark::State& state, const std::string& path) {
  const auto bytes = ReadAll(path);
  std::size_t groups = 0;
  for (auto _ : state) {
    Module module;
    module.OpenBytes(bytes, path);
    groups = 0;
    for (const auto& key : module.Names(ResourceKey::Number(ResourceType::kGroupIcon))) {
      cFileIcon icon;
      try {
        if (icon.LoadIconFromEXE(module, 0, key.AsName())) ++groups;
      } catch (const ClassError&) {
      }
    }
  }
  state.counters["per_group"] = benchmark::Counter(
      static_cast<double>(groups), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
  state.counters["groups"] = static_cast<double>(groups);
}

constexpr int kListedGroups = 100;

void BM_ListGroupsPE(benchmark::State& state) {
  static const std::string pe = BuildLibrary("listed", kListedGroups, 16, 16);
  if (pe.empty()) {
    state.SkipWithError("install binutils-mingw-w64");
    return;
  }
  ListGroups(state, pe);
}
BENCHMARK(BM_ListGroupsPE)->Unit(benchmark::kMillisecond);

void BM_ListGroupsNE(benchmark::State& state) {
  static const std::string ne = [] {
    std::vector<netest::Resource> resources;
    const auto icon = ReadAll(kIcon);
    for (int k = 1; k <= kListedGroups; ++k) {
      for (auto& r : netest::IconResources(icon, k, 1 + (k - 1) * 10)) resources.push_back(r);
    }
    const std::string path = (Folder() / "listed.icl").string();
    const auto file = netest::MakeNe(resources, 9);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
  }();
  ListGroups(state, ne);
}
BENCHMARK(BM_ListGroupsNE)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
