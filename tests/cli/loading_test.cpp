// What brennixico-cli loads: no Qt for bitmaps, icons and programs; the Qt picture module only
// when a drawing needs it, from its own install location; and a clear failure for a drawing
// when the module is missing, with every other picture still converted.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_test_util.h"

namespace {

namespace fs = std::filesystem;
using clitest::Contains;

// The shared objects the dynamic loader opened for one run of the program (its own report,
// LD_DEBUG=files, written to a file so the program's output is left alone).
std::string LoadedFiles(const std::vector<std::string>& args, const ScratchFolder& scratch) {
  const fs::path report = scratch.Path() / "loader";
  std::vector<std::string> argv = {BRX_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + report.string()};
  const ProcessResult run = RunProcess(argv, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string files;
  for (const auto& entry : fs::directory_iterator(scratch.Path()))
    if (entry.path().filename().string().starts_with("loader."))
      for (const std::uint8_t c : ReadFile(entry.path().string())) files += static_cast<char>(c);
  EXPECT_TRUE(Contains(files, "file=")) << "the loader reported nothing";
  return files;
}

constexpr const char* kModule = "brx_picture_qt.so";

TEST(CliLoading, ProgramIsLinkedWithoutQtOrTheMetafileLibraries) {
  const ProcessResult elf = RunProcess({"/usr/bin/readelf", "-d", BRX_CLI});
  ASSERT_EQ(elf.exitCode, 0) << elf.err;
  ASSERT_TRUE(Contains(elf.out, "(NEEDED)")) << elf.out;
  for (const char* library : {"libQt6Gui", "libQt6Svg", "libQt6Core", "libwmf", "libemf2svg"})
    EXPECT_FALSE(Contains(elf.out, library)) << library << " is needed:\n" << elf.out;
}

TEST(CliLoading, BitmapsIconsAndProgramsLoadNoQt) {
  const ScratchFolder scratch;
  const fs::path out = scratch.Path() / "out";
  fs::create_directory(out);
  const std::string png = clitest::Ellipse(scratch);
  const std::vector<std::vector<std::string>> runs = {
      {"convert", png, "--profile", "windows", "-o", (out / "png.ico").string()},
      {"convert", Fixture("pictures/photo_400x300.jpg"), "-o", (out / "jpg.ico").string()},
      {"convert", Fixture("pictures/circle_transparent.gif"), "-o", (out / "gif.ico").string()},
      {"convert", Fixture("pictures/rose_8bit.bmp"), "-o", (out / "bmp.ico").string()},
      {"set-icon", Fixture("executables/winemine_i386.exe"),
       Fixture("executables/winemine_i386.group1.expected.ico"), "-o",
       (out / "set.exe").string()},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ScratchFolder reports;
    const std::string files = LoadedFiles(args, reports);
    for (const char* unwanted : {"libQt6Gui", "libQt6Core", "libQt6Svg", "libwmf", kModule})
      EXPECT_FALSE(Contains(files, unwanted)) << unwanted << " was loaded";
  }
}

TEST(CliLoading, DrawingsLoadTheQtModuleOnDemand) {
  const ScratchFolder scratch;
  for (const char* drawing : {"metafiles/badge.svg", "metafiles/badge.wmf", "metafiles/shapes.emf"}) {
    SCOPED_TRACE(drawing);
    const ScratchFolder reports;
    const std::string files = LoadedFiles(
        {"convert", Fixture(drawing), "-o", (scratch.Path() / "drawn.ico").string()}, reports);
    EXPECT_TRUE(Contains(files, kModule));
    EXPECT_TRUE(Contains(files, "libQt6Gui"));
  }
}

// A copy of the program with no module beside it: drawings fail with one sentence that says
// what is missing, bitmaps convert as ever, in one batch.
TEST(CliLoading, MissingModuleFailsOnlyTheDrawings) {
  const ScratchFolder scratch;
  const fs::path bin = scratch.Path() / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "brennixico-cli";
  fs::copy_file(BRX_CLI, program);
  const fs::path out = scratch.Path() / "out";
  fs::create_directory(out);
  const std::string png = clitest::Ellipse(scratch);
  const ProcessResult run =
      RunProcess({program.string(), "convert", png, Fixture("metafiles/badge.wmf"),
                  Fixture("metafiles/badge.svg"), "-o", out.string() + "/"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(fs::exists(out / "ellipse.ico"));
  EXPECT_FALSE(fs::exists(out / "badge.ico"));
  const std::string expected = (scratch.Path() / "lib/brennixico" / kModule).string();
  EXPECT_TRUE(Contains(run.err, "badge.wmf")) << run.err;
  EXPECT_TRUE(Contains(run.err, "badge.svg")) << run.err;
  EXPECT_TRUE(Contains(run.err, "a module of this program that is missing")) << run.err;
  EXPECT_TRUE(Contains(run.err, expected)) << run.err;
  // A module in the current folder or named by the environment is never taken instead.
  const ProcessResult elsewhere = RunProcess(
      {program.string(), "convert", Fixture("metafiles/badge.wmf"), "-o",
       (out / "w.ico").string()},
      ProcessOptions{.folder = fs::path(BRX_CLI).parent_path().parent_path() / "lib/brennixico",
                     .environment = {"LD_LIBRARY_PATH=" + (fs::path(BRX_CLI).parent_path().parent_path() / "lib/brennixico").string()}});
  EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.err;
  EXPECT_TRUE(Contains(elsewhere.err, "a module of this program that is missing")) << elsewhere.err;
}

}  // namespace
