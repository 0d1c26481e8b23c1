/*
 * Logs what Step and StepTest swallow. The category shows only warnings by default, so these info
 * lines appear only when logging rules enable them. The message comes from std::exception when the
 * failure is one, and the path is cut to its file and folder.
 */
#include "app/step.h"

#include <QLoggingCategory>
#include <string>
#include <string_view>

namespace {

Q_LOGGING_CATEGORY(lcStep, "brennixico.step", QtWarningMsg)

// The file and its folder ("pages/Form1.cpp"), not the build machine's whole path.
std::string ShortFileName(std::string_view file) {
  const auto last = file.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::string(file);
  // Guarded by last == 0 above so last - 1 cannot wrap. E.g. "/a/b/c.cpp": last 4, folder 2,
  // giving "b/c.cpp".
  const auto folder = file.rfind('/', last - 1);
  return std::string(folder == std::string_view::npos ? file : file.substr(folder + 1));
}

}  // namespace

void LogSwallowedStep(const std::exception_ptr& failure,
                      const std::source_location& where) noexcept {
  try {
    // Checked first, so nothing is rethrown or formatted when the line would be dropped.
    if (!lcStep().isInfoEnabled()) return;
    std::string what = "an exception of no standard type";
    try {
      // Rethrowing is the only way to read an exception_ptr; other exception types keep the
      // default text.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    qCInfo(lcStep, "step skipped at %s:%u (%s): %s", ShortFileName(where.file_name()).c_str(),
           static_cast<unsigned>(where.line()), where.function_name(), what.c_str());
  } catch (...) {
    // Logging must not fail the window either.
  }
}
