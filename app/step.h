#pragma once

#include <utility>

// The windows run step by step with errors suppressed: a step that fails is skipped and the next
// one runs, and no exception ever leaves a window's reaction.
template <class F>
void Step(F&& step) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
  }
}

// The test of a condition under the same rule: when the test itself fails, the guarded steps run.
template <class F>
bool StepTest(F&& test) noexcept {
  try {
    return static_cast<bool>(std::forward<F>(test)());
  } catch (...) {
    return true;
  }
}
