#pragma once

#include <exception>
#include <source_location>
#include <utility>

// The windows run step by step with errors suppressed: a step that fails is skipped and the next
// one runs, and no exception ever leaves a window's reaction. What a step swallows is logged
// under the category "brennixico.step", off unless asked for:
//   QT_LOGGING_RULES="brennixico.step=true" brennixico

// Logs the failure of the step at `where`; never throws.
void LogSwallowedStep(const std::exception_ptr& failure,
                      const std::source_location& where) noexcept;

template <class F>
void Step(F&& step, const std::source_location where = std::source_location::current()) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
    LogSwallowedStep(std::current_exception(), where);
  }
}

// The test of a condition under the same rule: when the test itself fails, the guarded steps run.
template <class F>
bool StepTest(F&& test,
              const std::source_location where = std::source_location::current()) noexcept {
  try {
    return static_cast<bool>(std::forward<F>(test)());
  } catch (...) {
    LogSwallowedStep(std::current_exception(), where);
    return true;
  }
}
