// The settings page keeps answering while a 200-megapixel JPEG (16320 x 12240) loads in crop
// mode: the longest time its event loop goes without turning, from the click on the crop option
// until the preview is drawn, and from the click on the crop settings button until the crop
// dialog has shown the picture, measured by a 1 ms timer. Target: at most 100 ms.
// The photo is made by Pillow on first use and kept beside this program (never committed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "app/BuildandEnd.h"
#include "pages/Crop.h"
#include "pages/Form3.h"
#include "pages/windows.h"
#include "pages/controls.h"

namespace {

namespace fs = std::filesystem;
using namespace BuildandEnd;
using Clock = std::chrono::steady_clock;

const std::string& Photo() {
  static const std::string path = [] {
    const fs::path made =
        fs::read_symlink("/proc/self/exe").parent_path() / "bench_16320x12240_gradient.jpg";
    if (!fs::exists(made)) {
      std::cerr << "making " << made.string() << " (once)\n";
      const std::string part = made.string() + ".part";
      // Pillow, as ImageMagick's default policy refuses a picture this wide.
      const std::string command =
          "/usr/bin/python3 -c \"from PIL import Image; Image.linear_gradient('L')"
          ".resize((16320, 12240)).convert('RGB').save('" +
          part + "', 'JPEG', quality=90)\"";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("Pillow failed");
      fs::rename(part, made);
    }
    return made.string();
  }();
  return path;
}

// Lets the events already waiting run (what came before belongs to earlier steps), then runs
// `start` and the event loop until `done`, and returns the longest time between two turns of the
// loop from `start` on, `start`'s own time included.
double LongestGapWhile(const std::function<void()>& start, const std::function<bool()>& done) {
  for (const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(300);
       Clock::now() < settle;)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QEventLoop loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  Clock::time_point last;
  double longest = 0;
  bool started = false;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!started) return;
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
    if (done()) loop.quit();
  });
  ticker.start();
  QTimer::singleShot(0, [&] {
    last = Clock::now();
    start();
    started = true;
  });
  loop.exec();
  return longest;
}

void BM_LongestEventLoopGapCropMode200MP(benchmark::State& state) {
  const QString photo = QString::fromStdString(Photo());
  double loadSeconds = 0;
  for (auto _ : state) {
    State = WizardState{};
    State.SourceFiles = {photo};
    auto* page = new Form3;  // a page of its own: nothing decoded yet
    page->show();
    while (page->PreviewPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Clock::time_point begin = Clock::now();
    const double gap = LongestGapWhile([page] { page->Option7->setChecked(true); },
                                       [page] { return !page->PreviewPending(); });
    loadSeconds += std::chrono::duration<double>(Clock::now() - begin).count();
    if (page->LoadFailure()) state.SkipWithError(page->LoadFailure()->toStdString().c_str());
    state.SetIterationTime(gap);
    delete page;
  }
  state.counters["load_ms"] =
      benchmark::Counter(loadSeconds * 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LongestEventLoopGapCropMode200MP)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The crop dialog opened on the picture that crop mode decoded: it shows the piece in its
// viewport and the icon-sized preview without copying the picture.
void BM_LongestEventLoopGapOpeningCropDialog200MP(benchmark::State& state) {
  const QString photo = QString::fromStdString(Photo());
  for (auto _ : state) {
    State = WizardState{};
    State.SourceFiles = {photo};
    auto* page = new Form3;
    page->show();
    page->Option7->setChecked(true);
    while (page->PreviewPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Clock::time_point shownAt{};
    const double gap = LongestGapWhile([page] { page->Command1->click(); },
                                       [&shownAt] {
                                         Crop* crop = Existing<Crop>();
                                         if (!crop || !crop->isVisible()) return false;
                                         // Long enough after showing for its first paints.
                                         if (shownAt == Clock::time_point{}) shownAt = Clock::now();
                                         return Clock::now() - shownAt > std::chrono::milliseconds(200);
                                       });
    if (page->LoadFailure()) state.SkipWithError(page->LoadFailure()->toStdString().c_str());
    state.SetIterationTime(gap);
    if (Crop* crop = Existing<Crop>()) crop->Command1_Click();
    delete page;
  }
}
BENCHMARK(BM_LongestEventLoopGapOpeningCropDialog200MP)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyLook(application, UiLanguage::Chinese);
  SetEndHook([] {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
