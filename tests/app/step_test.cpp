// A step that fails is skipped without a sound, and told in the log when the log is asked for.
#include "app/step.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tests/support/support.h"

namespace {

struct Heard {
  std::string category;
  std::string text;
};
std::vector<Heard> gHeard;

void Listen(QtMsgType, const QMessageLogContext& context, const QString& message) {
  gHeard.push_back({context.category ? context.category : "", message.toStdString()});
}

// Failing steps in an application, as a program of their own: the logging rules are read from
// the environment as the process starts. Prints what the log heard, a line each:
// "CATEGORY|TEXT", and whether the step after them ran.
TEST(Step, DISABLED_FailingStepsAsAProgram) {
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  const QCoreApplication application(argc, argv);
  qInstallMessageHandler(Listen);
  Step([] { throw std::runtime_error("the list is gone"); });
  Step([] { throw ClassError(9, "app_tests.cFileIcon", "Subscript out of range"); });
  Step([] { throw 42; });
  const bool ran = StepTest([]() -> bool { throw std::logic_error("no answer"); });
  bool after = false;
  Step([&] { after = ran; });  // the next step still runs, and says nothing
  qInstallMessageHandler(nullptr);
  for (const Heard& heard : gHeard)
    std::printf("%s|%s\n", heard.category.c_str(), heard.text.c_str());
  std::printf("after: %s\n", after ? "ran" : "did not run");
}

// What the program above printed under the rules given ("" for none).
std::vector<std::string> FailingStepsUnder(const std::string& rules) {
  std::vector<std::string> argv = {"/usr/bin/env", "-u", "QT_LOGGING_RULES"};
  if (!rules.empty()) argv.push_back("QT_LOGGING_RULES=" + rules);
  argv.insert(argv.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                           "--gtest_also_run_disabled_tests",
                           "--gtest_filter=Step.DISABLED_FailingStepsAsAProgram"});
  const ProcessResult run = RunProcess(argv);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("brennixico.step|") || line.starts_with("after: ")) lines.push_back(line);
  }
  return lines;
}

TEST(Step, SwallowedFailuresAreSilentByDefault) {
  EXPECT_EQ(FailingStepsUnder(""), std::vector<std::string>{"after: ran"});
}

TEST(Step, TheLoggingRuleShowsWhereAndWhatEachStepSwallowed) {
  const std::vector<std::string> lines = FailingStepsUnder("brennixico.step=true");
  const char* expected[] = {"the list is gone", "Subscript out of range",
                            "an exception of no standard type", "no answer"};
  ASSERT_EQ(lines.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with("brennixico.step|step skipped at app/step_test.cpp:"));
    EXPECT_TRUE(lines[i].ends_with(std::string(": ") + expected[i]));
  }
  EXPECT_EQ(lines.back(), "after: ran");
}

}  // namespace
