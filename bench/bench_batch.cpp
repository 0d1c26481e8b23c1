// A folder of 1,000 varied pictures converted by `brennixico-cli convert DIR -o OUT/` with one
// job and with two, beside ImageMagick's `mogrify -format ico -define icon:auto-resize=48` on
// the same folder; the same set as a list (`--files-from`, with and without `--json`), and as
// four shards through GNU parallel, one process each. Each is a whole process (or parallel and
// its processes), timed by the wall clock.
//
// All of it, on a quiet machine: bench_batch --benchmark_repetitions=5
// (ConvertFolder/2 against Mogrify: the 10x target; /2 against /1: 1.8x; ParallelShards and
// ListWithJson against ConvertFolder/2: within 10 % and 2 %; XargsShards and ParallelAlone split
// ParallelShards into the shards' own cost and GNU parallel's start-up.)
//
// The pictures are made at run time: photos as JPEGs of many sizes, PNGs with an alpha channel,
// BMPs and GIFs, and the metafile fixtures copied. `bench_batch --make-set DIR [COUNT]` only
// makes the folder, for timing the commands by hand.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 1000;

QString Fixture(const char* relative) {
  return QString::fromStdString((fs::path(BRX_FIXTURES) / relative).string());
}

// A photo at a size of its own, a little different from every other: the fixture photo scaled,
// moved and tinted.
QImage Photo(const QImage& source, int i) {
  const int width = 640 + (i * 137) % 1400;
  const int height = width * 3 / 4;
  QImage photo = source.scaled(width + 40, height + 40, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)
                     .copy(i % 40, (i * 7) % 40, width, height);
  QPainter p(&photo);
  p.fillRect(photo.rect(), QColor::fromHsv((i * 29) % 360, 255, 255, 24));
  return photo;
}

// A PNG with alpha: a coloured disc fading out to a transparent border.
QImage AlphaPicture(int i) {
  const int side = 96 + (i * 53) % 420;
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  QRadialGradient disc(side / 2.0, side / 2.0, side / 2.0);
  disc.setColorAt(0, QColor::fromHsv((i * 41) % 360, 200, 255, 255));
  disc.setColorAt(0.7, QColor::fromHsv((i * 41 + 90) % 360, 255, 200, 160));
  disc.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(image.rect(), disc);
  return image;
}

// COUNT pictures in DIR: 4 in 10 photos, 3 PNGs with alpha, 1 BMP or GIF, 1 WMF, 1 EMF.
bool MakeSet(const fs::path& dir, int count) {
  fs::create_directories(dir);
  const QImage photos[] = {QImage(Fixture("pictures/photo_400x300.jpg")),
                           QImage(Fixture("pictures/rose.jpg"))};
  const char* metafiles[] = {"metafiles/shapes.wmf", "metafiles/badge.wmf",
                             "metafiles/shapes.emf", "metafiles/badge.emf"};
  for (int i = 0; i < count; ++i) {
    char name[32];
    const int kind = i % 10;
    bool ok = true;
    if (kind < 4) {
      std::snprintf(name, sizeof name, "photo%04d.jpg", i);
      ok = Photo(photos[i % 2], i).save(QString::fromStdString((dir / name).string()), "JPEG", 85);
    } else if (kind < 7) {
      std::snprintf(name, sizeof name, "alpha%04d.png", i);
      ok = AlphaPicture(i).save(QString::fromStdString((dir / name).string()), "PNG");
    } else if (kind == 7) {
      const bool gif = (i / 10) % 2 == 1;
      std::snprintf(name, sizeof name, gif ? "small%04d.gif" : "small%04d.bmp", i);
      ok = Photo(photos[i % 2], i)
               .scaled(200 + i % 100, 150 + i % 75)
               .save(QString::fromStdString((dir / name).string()), gif ? "GIF" : "BMP");
      if (gif && !ok) {  // Qt writes no GIF: a copy of the fixture instead
        std::error_code error;
        ok = fs::copy_file(Fixture("pictures/circle_transparent.gif").toStdString(), dir / name,
                           fs::copy_options::overwrite_existing, error);
      }
    } else {
      const char* metafile = metafiles[(kind - 8) * 2 + (i / 10) % 2];
      std::snprintf(name, sizeof name, "drawing%04d%s", i, kind == 8 ? ".wmf" : ".emf");
      std::error_code error;
      ok = fs::copy_file(Fixture(metafile).toStdString(), dir / name,
                         fs::copy_options::overwrite_existing, error);
    }
    if (!ok) {
      std::fprintf(stderr, "bench_batch: cannot make %s\n", (dir / name).c_str());
      return false;
    }
  }
  return true;
}


struct Set {
  fs::path root = fs::temp_directory_path() / ("brx_bench_batch_" + std::to_string(::getpid()));
  fs::path pictures = root / "pictures";
  bool made = MakeSet(pictures, kPictures);
  ~Set() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

const Set& TheSet() {
  static const Set set;
  return set;
}

// Times one command over the set; `argv` gets the output folder, emptied before each run.
template <typename Command>
void TimeCommand(benchmark::State& state, Command command) {
  const Set& set = TheSet();
  if (!set.made) {
    state.SkipWithError("the pictures could not be made");
    return;
  }
  const fs::path out = set.root / "out";
  int status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    status = RunProcess(command(set.pictures, out)).exitCode;
  }
  state.counters["status"] = status;
  state.SetItemsProcessed(state.iterations() * kPictures);
}

void BM_ConvertFolder(benchmark::State& state) {
  const std::string jobs = std::to_string(state.range(0));
  TimeCommand(state, [&](const fs::path& in, const fs::path& out) {
    return std::vector<std::string>{BRX_CLI,       "convert", in.string(), "-o",
                                    out.string() + "/", "--size", "48", "-j", jobs};
  });
}
BENCHMARK(BM_ConvertFolder)->Arg(1)->Arg(2)->Iterations(1)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kSecond);

// The set's paths, one a line, in a list beside the pictures.
fs::path ListOfTheSet(const Set& set) {
  const fs::path list = set.root / "list";
  if (fs::exists(list)) return list;
  std::string text;
  for (const auto& entry : fs::directory_iterator(set.pictures)) text += entry.path().string() + "\n";
  if (FILE* f = std::fopen(list.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return list;
}

// The same set through --files-from, with --json (its lines thrown away) when asked: what the
// list and the JSON cost against BM_ConvertFolder/2.
void BM_ListWithJson(benchmark::State& state) {
  const bool json = state.range(0) != 0;
  TimeCommand(state, [&](const fs::path&, const fs::path& out) {
    std::vector<std::string> argv = {BRX_CLI, "convert", "--files-from",
                                     ListOfTheSet(TheSet()).string(), "-o", out.string() + "/",
                                     "--size", "48", "-j", "2"};
    if (json) argv.push_back("--json");
    return argv;
  });
}
BENCHMARK(BM_ListWithJson)->ArgName("json")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kSecond);

// Four shards of the list, one single-job process each, through GNU parallel as the README's
// recipe runs them: against one BM_ConvertFolder/2 run of the whole set.
void BM_ParallelShards(benchmark::State& state) {
  if (!fs::exists("/usr/bin/parallel")) {
    state.SkipWithError("GNU parallel is not installed");
    return;
  }
  TimeCommand(state, [&](const fs::path&, const fs::path& out) {
    return std::vector<std::string>{
        "/usr/bin/parallel", "-j", "4", BRX_CLI, "convert", "--files-from",
        ListOfTheSet(TheSet()).string(), "--shard", "{}/4", "-j", "1", "--size", "48", "-o",
        out.string() + "/", ":::", "0", "1", "2", "3"};
  });
}
BENCHMARK(BM_ParallelShards)->Iterations(1)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kSecond);

// The same four shards started by `xargs -P 4` as the README's second recipe does, which costs
// next to nothing to start: what the shards themselves cost, beside BM_ParallelShards.
void BM_XargsShards(benchmark::State& state) {
  TimeCommand(state, [&](const fs::path&, const fs::path& out) {
    return std::vector<std::string>{
        "/bin/sh", "-c",
        "seq 0 3 | xargs -P 4 -I{} \"$0\" convert --files-from \"$1\" "
        "--shard {}/4 -j 1 --size 48 -o \"$2\"",
        BRX_CLI, ListOfTheSet(TheSet()).string(), out.string() + "/"};
  });
}
BENCHMARK(BM_XargsShards)->Iterations(1)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kSecond);

// GNU parallel alone, starting four jobs that do nothing: its own share of BM_ParallelShards.
void BM_ParallelAlone(benchmark::State& state) {
  if (!fs::exists("/usr/bin/parallel")) {
    state.SkipWithError("GNU parallel is not installed");
    return;
  }
  TimeCommand(state, [](const fs::path&, const fs::path&) {
    return std::vector<std::string>{"/usr/bin/parallel", "-j", "4", "true", ":::", "0", "1", "2",
                                    "3"};
  });
}
BENCHMARK(BM_ParallelAlone)->Iterations(5)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Mogrify(benchmark::State& state) {
  TimeCommand(state, [](const fs::path& in, const fs::path& out) {
    std::vector<std::string> argv = {"/usr/bin/mogrify", "-path", out.string(), "-format", "ico",
                                     "-define", "icon:auto-resize=48"};
    for (const auto& entry : fs::directory_iterator(in)) argv.push_back(entry.path().string());
    return argv;
  });
}
BENCHMARK(BM_Mogrify)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--make-set") {
    return MakeSet(argv[2], argc >= 4 ? std::atoi(argv[3]) : kPictures) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
