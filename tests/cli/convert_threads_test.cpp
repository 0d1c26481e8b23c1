// brennixico-cli convert with several pictures at a time: each failure line carries what the
// codec said about that picture, as it does when they go one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// The picture each failure line is about, and the line.
std::map<std::string, std::string> FailureLines(const std::string& err) {
  std::map<std::string, std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "brennixico-cli: cannot load picture \"";
    if (!line.starts_with(prefix)) continue;
    const std::string picture =
        line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
    EXPECT_TRUE(lines.emplace(picture, line).second) << "two lines about " << picture;
  }
  return lines;
}

// Where a PNG's first IDAT chunk's data begins, and how long it is.
std::pair<std::size_t, std::size_t> FirstIdat(const Bytes& png) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   png.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT"))
      return {at + 8, length};
    at += 12 + length;
  }
  return {0, 0};
}

TEST(ConvertBatch, EveryFailureCarriesItsCodecsReasonOnSeveralThreads) {
  const ScratchFolder scratch;
  const Bytes logo = ReadFile(Fixture("pictures/logo.png"));
  const auto [data, length] = FirstIdat(logo);
  ASSERT_GT(length, 16u);
  fs::create_directory(scratch / "in");
  for (int i = 0; i < 12; ++i) {
    Bytes damaged = logo;
    damaged[data + length / 2] ^= 0xFF;  // one byte of the compressed rows
    WriteFile(scratch / ("in/damaged" + std::to_string(10 + i) + ".png"), damaged);
  }
  std::map<std::string, std::map<std::string, std::string>> byJobs;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ProcessResult run = RunProcess({BRX_CLI, "convert", (scratch / "in").string(), "-o",
                                          (scratch / "out/").string(), "-j", jobs});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto lines = FailureLines(run.err);
    EXPECT_EQ(lines.size(), 12u) << run.err;
    for (const auto& [picture, line] : lines)
      EXPECT_NE(line.find("(Unable to read image data: libpng error: "), std::string::npos) << line;
    // Nothing the codec printed escapes beside the lines: progress, failures and the sum only.
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);) {
      const bool ours = line.starts_with("[") || line.starts_with("brennixico-cli: ");
      EXPECT_TRUE(ours) << line;
    }
    byJobs[jobs] = lines;
  }
  EXPECT_EQ(byJobs["4"], byJobs["1"]);
}

}  // namespace
