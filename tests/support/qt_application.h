#pragma once

// The Qt application object a test program needs for fonts (metafiles with text) and widgets,
// made once before the first test and destroyed after the last:
//   const auto* const kQt = AddQtApplication<QGuiApplication>("picture_tests");

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <class Application>
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    if (Application::instance()) return;
    argv_[0] = name_.data();
    app_ = std::make_unique<Application>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  // Qt keeps references to argc and argv for the application's lifetime.
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<Application> app_;
};

template <class Application>
::testing::Environment* AddQtApplication(const char* name) {
  return ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<Application>(name));
}
