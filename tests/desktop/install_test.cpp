// An installation into a scratch prefix, checked as a desktop and its tools would check it, and
// the wizard started from a file manager's "Open with".
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Base name shared by the menu entry, the AppStream file and the themed icon PNGs, and the value
// the entry's Icon key must hold.
const std::string kAppId = BRX_APP_ID;

// The keys of a desktop or thumbnailer entry's main group (its lists separated by ";").
std::map<std::string, std::string> DesktopEntry(const fs::path& path) {
  // A missing or unreadable file simply yields an empty map, so the tests then fail on absent keys
  // rather than here.
  std::ifstream in(path);
  std::map<std::string, std::string> keys;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      // Each group header decides whether the keys after it count; any other group switches
      // collection off until one of the two wanted groups starts again.
      inGroup = line == "[Desktop Entry]" || line == "[Thumbnailer Entry]";
    } else if (const auto equals = line.find('='); inGroup && equals != std::string::npos) {
      // The key is everything before the first '=', untrimmed, so localised keys such as
      // Name[zh_CN] stay distinct; a repeated key keeps its last value.
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return keys;
}

std::string Gunzipped(const fs::path& path) {
  // The exit code is ignored and only standard output is returned, so a missing page shows up as a
  // failed find in the caller.
  return RunProcess({"/usr/bin/gzip", "-dc", path.string()}).out;
}

// Installs the build into a fresh prefix once for the whole suite.
class Installed : public ::testing::Test {
 protected:
  // The prefix lives on the heap because it must outlast each test and be deleted at suite end,
  // which removes the whole installation with it.
  static void SetUpTestSuite() {
    prefix_ = new ScratchFolder;
    install_ = RunProcess({"/usr/bin/cmake", "--install", BRX_BUILD_DIR, "--prefix",
                           prefix_->Path().string()});
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override {
    // The install result is checked per test rather than in suite setup, so every test fails with
    // the install's own output instead of probing a broken prefix.
    ASSERT_EQ(install_.exitCode, 0) << install_.out << install_.err;
  }
  // Valid only between suite setup and teardown, while prefix_ is set.
  static fs::path Share() { return prefix_->Path() / "share"; }
  static fs::path Bin() { return prefix_->Path() / "bin"; }

  static ScratchFolder* prefix_;
  static ProcessResult install_;
};
ScratchFolder* Installed::prefix_ = nullptr;
ProcessResult Installed::install_;

TEST_F(Installed, MenuEntryAndAppStreamFilePassTheFreedesktopValidators) {
  const fs::path desktop = Share() / "applications" / (kAppId + ".desktop");
  const fs::path metainfo = Share() / "metainfo" / (kAppId + ".metainfo.xml");
  ASSERT_TRUE(fs::exists(desktop));
  ASSERT_TRUE(fs::exists(metainfo));

  const ProcessResult entry = RunProcess({"/usr/bin/desktop-file-validate", desktop.string()});
  EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
  // Empty output too, so warnings that still exit 0 count as failures.
  EXPECT_EQ(entry.out + entry.err, "");
  const ProcessResult stream =
      RunProcess({"/usr/bin/appstreamcli", "validate", "--no-net", metainfo.string()});
  EXPECT_EQ(stream.exitCode, 0) << stream.out << stream.err;

  // What the menu runs and shows is what was installed; the entry offers the picture kinds
  // the wizard's list takes.
  auto keys = DesktopEntry(desktop);
  EXPECT_EQ(keys["Exec"], "brennixico %F");
  EXPECT_TRUE(fs::exists(Bin() / "brennixico"));
  EXPECT_EQ(keys["Icon"], kAppId);
  EXPECT_EQ(keys["GenericName"], "Icon Converter");
  EXPECT_EQ(keys["Name[zh_CN]"], "BrennixICO图标转换器");
  // The leading ";" lets each type be matched as ";type;", a whole list entry:
  // ";image/bmp;image/jpeg;" contains ";image/jpeg;", and the last type only matches if the list
  // ends with ";".
  const std::string types = ";" + keys["MimeType"];
  for (const char* type : {"image/bmp", "image/jpeg", "image/gif", "image/png", "image/wmf",
                           "image/emf"}) {
    EXPECT_NE(types.find(std::string(";") + type + ";"), std::string::npos) << type;
  }
}

TEST_F(Installed, ThumbnailerEntryRunsTheInstalledThumbnailerForIconsAndPrograms) {
  auto keys = DesktopEntry(Share() / "thumbnailers" / "brennixico.thumbnailer");
  EXPECT_EQ(keys["Exec"], "brennixico-thumbnailer -s %s %i %o");
  // TryExec holds a bare program name, so it is looked up in the installed bin folder.
  EXPECT_TRUE(fs::exists(Bin() / keys["TryExec"]));
  const std::string types = ";" + keys["MimeType"];
  // The types file managers give icons, cursors, macOS icons and programs.
  for (const char* type :
       {"image/vnd.microsoft.icon", "image/x-icon", "image/x-win-bitmap", "image/x-icns",
        "application/x-navi-animation", "application/x-ms-dos-executable",
        "application/x-msdownload", "application/vnd.microsoft.portable-executable"})
    EXPECT_NE(types.find(std::string(";") + type + ";"), std::string::npos) << type;
  EXPECT_NE(Gunzipped(Share() / "man" / "man1" / "brennixico-thumbnailer.1.gz").find("SIZE"),
            std::string::npos);
}

TEST_F(Installed, IconIsInTheHicolorThemeAtEverySizeWithTransparentCorners) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path path = Share() / "icons" / "hicolor" / folder / "apps" / (kAppId + ".png");
    const QImage icon(QString::fromStdString(path.string()));
    ASSERT_FALSE(icon.isNull()) << path;
    EXPECT_EQ(icon.size(), QSize(size, size)) << path;
    // Every size must have a fully transparent corner and an opaque centre.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << path;
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << path;
  }
}

TEST_F(Installed, ManPagesHoldEachProgramsHelpAndEveryCommandsOwn) {
  const fs::path man = Share() / "man" / "man1";
  const std::string wizard = Gunzipped(man / "brennixico.1.gz");
  // The roff title line: upper-case name and section 1.
  EXPECT_NE(wizard.find(".TH BRENNIXICO \"1\""), std::string::npos) << wizard;
  EXPECT_NE(wizard.find("FILE"), std::string::npos);

  const std::string cli = Gunzipped(man / "brennixico-cli.1.gz");
  EXPECT_NE(cli.find(".TH BRENNIXICO-CLI \"1\""), std::string::npos) << cli;
  for (const char* command : {"info", "render", "extract", "convert", "palette"}) {
    // The section, and a line that only the command's own help holds.
    EXPECT_NE(cli.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
    // roff escapes a hyphen as "\-", hence the doubled backslash in the C++ string.
    EXPECT_NE(cli.find(std::string("usage: brennixico\\-cli ") + command), std::string::npos)
        << command;
  }
  for (const char* section : {".SH \"EXIT STATUS\"", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
    EXPECT_NE(cli.find(section), std::string::npos) << section;
  // man itself reads the pages without a complaint.
  const ProcessResult shown =
      RunProcess({"/usr/bin/man", "--warnings", "-l", (man / "brennixico-cli.1.gz").string()});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.err, "");
}

TEST_F(Installed, ShellCompletionsWhereEachShellLooks) {
  for (const fs::path& file : {Share() / "bash-completion" / "completions" / "brennixico-cli",
                               Share() / "zsh" / "vendor-completions" / "_brennixico-cli",
                               Share() / "fish" / "vendor_completions.d" / "brennixico-cli.fish"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    // More than 500 bytes rules out an empty or placeholder file in each shell's folder.
    EXPECT_GT(fs::file_size(file), 500u);
  }
  // Sourcing the script must register a completion function, which complete -p then reports.
  const ProcessResult bash = RunProcess(
      {"/bin/bash", "-c",
       "source '" + (Share() / "bash-completion" / "completions" / "brennixico-cli").string() +
           "' && complete -p brennixico-cli"});
  EXPECT_EQ(bash.exitCode, 0) << bash.err;
  EXPECT_NE(bash.out.find("-F _brennixico_cli brennixico-cli"), std::string::npos) << bash.out;
}

TEST(OpenWith, TheWizardStartsWithThePicturesNamedAsFullPaths) {
  ScratchFolder folder;
  fs::copy_file(Fixture("metafiles/shapes.wmf"), folder / "c.wmf");
  // The pictures only need to exist under these names; save picks the format from the extension
  // and returns false on failure.
  ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString((folder / "a.jpg").string())));
  ASSERT_TRUE(QImage(5, 5, QImage::Format_ARGB32).save(QString::fromStdString((folder / "b.png").string())));
  // A terminal gives names relative to where it stands; a file manager may give file: URLs.
  const std::string url = "file://" + (folder / "c.wmf").string();
  // The paths travel as $1, $2 and $3 (with "sh" as $0), so the shell quotes them rather than
  // splicing them into the command; cd makes a.jpg and ./b.png relative, and the offscreen
  // platform runs the wizard without a display.
  const ProcessResult run = RunProcess(
      {"/bin/sh", "-c",
       "cd \"$1\" && exec /usr/bin/env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "
       "\"$2\" --smoke-test a.jpg ./b.png \"$3\"",
       "sh", folder.Path().string(), BRX_WIZARD, url});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("first page shown"), std::string::npos) << run.out;
  std::string listed;
  // All three lines are joined before searching, so the wizard must list them together and in
  // argument order, each as the full path whatever form it was given in.
  for (const char* name : {"a.jpg", "b.png", "c.wmf"})
    listed += "brennixico: listed: " + (folder / name).string() + "\n";
  EXPECT_NE(run.out.find(listed), std::string::npos) << run.out;
}

}  // namespace
