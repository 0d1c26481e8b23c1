// The settings page and the crop dialog with a 6000 x 4000 JPEG as the source: the first load,
// repaints and size clicks after it in both modes, opening the crop dialog and a mouse move in
// it. Two modes for timing and measuring whole processes from outside:
//   bench_settings --first-load PHOTO     one first render of the page in scale mode, then exit
//   bench_settings --wizard-memory PHOTO  the wizard with PHOTO open in the crop dialog; prints
//                                         the peak resident memory and exits
// The photo is made by ImageMagick on first use and kept beside this program (never committed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/BuildandEnd.h"
#include "pages/Crop.h"
#include "pages/Form1.h"
#include "pages/Form3.h"
#include "pages/controls.h"
#include "pages/windows.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace BuildandEnd;

const std::string& Photo() {
  static const std::string path = [] {
    const fs::path made = fs::read_symlink("/proc/self/exe").parent_path() /
                          "bench_6000x4000_plasma.jpg";
    if (!fs::exists(made)) {
      std::cerr << "making " << made.string() << " (once)\n";
      const std::string part = made.string() + ".part";
      if (RunProcess({"/usr/bin/convert", "-size", "6000x4000", "plasma:fractal", "-quality", "90",
                      "jpeg:" + part})
              .exitCode != 0)
        throw std::runtime_error("ImageMagick failed");
      fs::rename(part, made);
    }
    return made.string();
  }();
  return path;
}

void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// A settings page of its own (so its kept decode starts empty) showing `photo`.
Form3* FreshPage(const std::string& photo, bool crop, int size) {
  State = WizardState{};
  State.SourceFiles = {QString::fromStdString(photo)};
  auto* page = new Form3;
  if (crop) page->Option7->setChecked(true);
  (size == 16 ? page->Option1 : size == 32 ? page->Option2 : page->Option3)->setChecked(true);
  return page;
}

void BM_FirstLoadScaleMode(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Form3* page = FreshPage(Photo(), false, 32);
    // The page above already drew once while its options were set; start from an empty cache.
    delete page;
    State.SourceFiles = {QString::fromStdString(Photo())};
    page = new Form3;
    state.ResumeTiming();
    page->Picture1_Paint();
    state.PauseTiming();
    delete page;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstLoadScaleMode)->Unit(benchmark::kMillisecond)->Iterations(10);

// The yardstick for the first load: libjpeg-turbo's own decode at 1/8, as a whole process.
void BM_DjpegScaleEighthProcess(benchmark::State& state) {
  const std::vector<std::string> argv = {"/usr/bin/djpeg", "-scale", "1/8", "-outfile",
                                         "/dev/null", Photo()};
  for (auto _ : state) {
    const ProcessResult run = RunProcess(argv);
    if (run.exitCode != 0) {
      state.SkipWithError("djpeg failed");
      break;
    }
    state.SetIterationTime(run.seconds);
  }
}
BENCHMARK(BM_DjpegScaleEighthProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Repaints (arg 0) and size-option clicks (arg 1) after the first load, in scale and crop mode.
void RepaintOrClick(benchmark::State& state, bool crop) {
  Form3* page = FreshPage(Photo(), crop, 32);
  page->Picture1_Paint();
  // A crop-mode decode of the photo runs on another thread; the clicks after it are timed.
  while (page->PreviewPending()) Settle();
  const bool click = state.range(0) == 1;
  int i = 0;
  for (auto _ : state) {
    if (click) {
      (++i % 2 ? page->Option3 : page->Option2)->setChecked(true);
    } else {
      page->Picture1_Paint();
    }
  }
  delete page;
}
void BM_ScaleModeRepaintOrSizeClick(benchmark::State& state) { RepaintOrClick(state, false); }
void BM_CropModeRepaintOrSizeClick(benchmark::State& state) { RepaintOrClick(state, true); }
BENCHMARK(BM_ScaleModeRepaintOrSizeClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropModeRepaintOrSizeClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The settings page in crop mode, loaded and shown, ready for its crop button.
Form3& ShownCropPage() {
  State = WizardState{};
  State.SourceFiles = {QString::fromStdString(Photo())};
  auto& page = Use<Form3>();
  page.Option7->setChecked(true);
  page.Option3->setChecked(true);
  page.show();
  Settle();
  while (page.PreviewPending()) Settle();
  return page;
}

void BM_OpenCropDialog(benchmark::State& state) {
  Form3& page = ShownCropPage();
  for (auto _ : state) {
    page.Command1_Click();
    Crop* crop = Existing<Crop>();
    Settle();  // shown and painted
    if (!crop || !crop->isVisible()) state.SkipWithError("the crop dialog did not open");
    state.PauseTiming();
    if (crop) crop->Command1_Click();
    Settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenCropDialog)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CropDialogMouseMove(benchmark::State& state) {
  Form3& page = ShownCropPage();
  page.Command1_Click();
  Crop* crop = Existing<Crop>();
  Settle();
  int i = 0;
  for (auto _ : state) {
    const QPoint at(100 + (i % 200), 50 + (i % 100));
    ++i;
    QMouseEvent move(QEvent::MouseMove, at, crop->Picture3->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(crop->Picture3, &move);
    Settle();  // outline, fields and preview drawn
  }
  crop->Command1_Click();
  Settle();
}
BENCHMARK(BM_CropDialogMouseMove)->Unit(benchmark::kMillisecond);

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The whole wizard as a user has it: the photo listed, the settings page in crop mode, the
// crop dialog open over it.
int WizardMemory(const std::string& photo) {
  RegisterPages();
  Main();
  Form1& source = Use<Form1>();
  source.Option2->setChecked(true);
  source.List1->addItem(QString::fromStdString(photo));
  source.Command4_Click();
  Form3& page = Use<Form3>();
  page.Option7->setChecked(true);
  page.Command1_Click();
  while (page.PreviewPending()) Settle();
  for (int i = 0; i < 20; ++i) Settle();
  Crop* crop = Existing<Crop>();
  std::printf("crop dialog open: %s, peak resident memory %.1f MB\n",
              crop && crop->isVisible() ? "yes" : "no", static_cast<double>(PeakKilobytes()) / 1024.0);
  std::fflush(stdout);
  std::_Exit(0);
}

int FirstLoad(const std::string& photo) {
  State.SourceFiles = {QString::fromStdString(photo)};
  Form3 page;
  const auto start = std::chrono::steady_clock::now();
  page.Picture1_Paint();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("first render %.1f ms%s\n", ms, page.LoadFailure() ? " (failed)" : "");
  std::fflush(stdout);
  std::_Exit(page.LoadFailure() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyLook(application, UiLanguage::Chinese);
  // The program's end hook would leave the process; the benchmark keeps going instead.
  SetEndHook([] {});
  if (argc == 3 && !std::strcmp(argv[1], "--first-load")) return FirstLoad(argv[2]);
  if (argc == 3 && !std::strcmp(argv[1], "--wizard-memory")) return WizardMemory(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
