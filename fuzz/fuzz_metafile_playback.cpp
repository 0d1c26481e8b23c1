// The metafile readers as LoadPicture runs them: our record pre-pass and rewriting, libwmf or
// libemf2svg playing the records, our SVG writer and reworker, and a drawing of the result at
// icon size. A hang or a runaway allocation shows as a libFuzzer timeout or out-of-memory.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "picture/emf_records.h"
#include "picture/metafile.h"
#include "picture/wmf_records.h"
#include "platform/surface.h"

// fontconfig, which Qt asks for the fonts a metafile names, keeps parts of its answers out of
// reach of any pointer; that is not ours to free, so the leak checker passes over it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Text is measured with Qt's fonts, which need a GUI application; it lives for the whole run.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 1;
  static char name[] = "fuzz_metafile_playback";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    std::shared_ptr<const SvgMetafile> drawing;
    if (LooksLikeEmf(bytes))
      drawing = LoadEmf(bytes);
    else if (LooksLikeWmf(bytes))
      drawing = LoadWmf(bytes);
    else
      return 0;
    Surface icon(32, 32, RGB(255, 255, 255));
    drawing->Draw(icon, 0, 0, 32, 32);
  } catch (const std::runtime_error&) {
    // A refusal is an answer; only a crash, a hang or a leak is a finding.
  }
  return 0;
}
