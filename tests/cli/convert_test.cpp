// brennixico-cli convert as a user meets it: its usage errors, its failures, BMP output and
// converting several pictures into a folder.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "platform/bytes.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// The arguments are taken by value, so putting the binary path and "convert" in front leaves the
// caller's vector unchanged; RunProcess runs the CLI as a separate process.
ProcessResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), {BRX_CLI, "convert"});
  return RunProcess(args);
}

// A plain substring test, used for the stdout and stderr checks.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every case must exit with 2, print the usage line and include its own phrase; all outputs point
// into scratch, which must stay empty.
TEST(ConvertCommand, WrongUsageExitsWithStatus2AndSaysWhy) {
  const std::string rose = Fixture("pictures/rose.jpg");
  ScratchFolder scratch;
  const std::string out = scratch / "out.ico";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Besides range and format errors, the cases cover --method image-list, which refuses 256
  // colours, BMP output by name and --bmp; several pictures with a .bmp name, --wizard or -s;
  // unknown options; and -j values of 0 or words.
  const Case cases[] = {
      {{}, "no PICTURE"},
      {{rose}, "-o OUT"},
      {{rose, "-o"}, "-o needs a value"},
      {{rose, "-o", out, "--size", "257"}, "1 to 256"},
      {{rose, "-o", out, "--size", "x"}, "--size"},
      {{rose, "-o", out, "--colours", "3"}, "2, 16 or 256 colours, or 1, 4, 8, 24 or 32 bits"},
      {{rose, "-o", out, "--crop", "5"}, "X,Y"},
      {{rose, "-o", out, "--crop", "5,-1"}, "crop's Y"},
      {{rose, "-o", out, "--method", "palette"}, "image-list"},
      {{rose, "-o", out, "--method", "image-list", "--colours", "256"}, "16-colour"},
      {{rose, "-o", scratch / "out.bmp", "--method", "image-list"}, "BMP"},
      {{rose, "--method", "image-list", "--bmp", "-o", scratch / "out"}, "--bmp"},
      // Several pictures go into a folder, or one icon; a name that looks like a BMP is a slip.
      {{rose, Fixture("pictures/logo.png"), "-o", scratch / "out.bmp"}, "names a file"},
      {{rose, Fixture("pictures/logo.png"), "--wizard", "-o", out}, "--wizard cannot be given"},
      {{rose, Fixture("pictures/logo.png"), "-s", "16", "-o", out}, "-s 16 cannot be given"},
      {{rose, "-o", out, "--frobnicate"}, "unknown option --frobnicate"},
      {{rose, "-o", out, "-j", "0"}, "-j"},
      {{rose, "-o", out, "--jobs=many"}, "--jobs"},
  };
  // The joined arguments label each case in SCOPED_TRACE, so a failure shows which command was
  // refused.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    SCOPED_TRACE("convert" + joined);
    const ProcessResult run = Convert(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "usage: brennixico-cli convert")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(scratch.Path())) << "a refused command wrote something";
}

// A picture that cannot be read is a failure (1), not a usage error: the message begins with the
// program prefix, names the file and says what the file is instead.
TEST(ConvertCommand, APictureThatCannotBeReadFailsNamingTheFile) {
  ScratchFolder scratch;
  { std::ofstream(scratch / "notes.jpg") << "this is no JPEG"; }
  const std::string out = scratch / "out.ico";
  struct Case {
    std::string picture;
    std::string says;  // and what it is instead, where that helps
  };
  // A missing file, text behind a .jpg name, and an icon file, which points the user to the render
  // command.
  const Case cases[] = {
      {scratch / "missing.bmp", "the file does not exist"},
      {scratch / "notes.jpg", "this is a text file"},
      {Fixture("icons/multi_10_images_b.ico"),
       "this is an icon file; 'brennixico-cli render' draws its images"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const ProcessResult run = Convert({c.picture, "-o", out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("brennixico-cli: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.picture)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // An output that cannot be written is a failure too: the file and the system's reason, the
  // same words on both paths; the icon class's number and text with -v.
  const std::string unwritable = scratch / "no-folder/out.ico";
  // The same unwritable output is tried through the several-image conversion (--profile=windows)
  // and the wizard, and both must give exactly the same message.
  for (const char* path : {"--profile=windows", "--wizard"}) {
    SCOPED_TRACE(path);
    const ProcessResult run = Convert({Fixture("pictures/rose.jpg"), path, "-o", unwritable});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "brennixico-cli: " + unwritable +
                           ": cannot write the file (No such file or directory)\n");
    // An existing file used as a folder along the path gives the system's "Not a directory"
    // reason.
    const std::string throughFile = scratch / "notes.jpg/out.ico";
    EXPECT_EQ(Convert({Fixture("pictures/rose.jpg"), path, "-o", throughFile}).err,
              "brennixico-cli: " + throughFile + ": cannot write the file (Not a directory)\n");
  }
  // Only with -v does the wizard's message add the icon class's error number and text in brackets.
  EXPECT_EQ(Convert({Fixture("pictures/rose.jpg"), "--wizard", "-v", "-o", unwritable}).err,
            "brennixico-cli: " + unwritable +
                ": cannot write the file (No such file or directory) [error 0x8004041C: Couldn't "
                "open file for writing.]\n");
}

// A PNG cut short makes the PNG library complain on its own; that complaint joins our one line
// about the file instead of coming before it.
TEST(ConvertCommand, TheCodecsWordsJoinOurMessage) {
  ScratchFolder scratch;
  std::ifstream in(Fixture("pictures/logo.png"), std::ios::binary);
  std::string png{std::istreambuf_iterator<char>(in), {}};
  // The fixture must be longer than 3000 bytes, or keeping 3000 would not cut it short.
  ASSERT_GT(png.size(), 3000u);
  const std::string cut = scratch / "cut.png";
  std::ofstream(cut, std::ios::binary) << png.substr(0, 3000);
  const ProcessResult run = Convert({cut, "-o", scratch / "cut.ico"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.starts_with("brennixico-cli: ")) << run.err;
  // Exactly one line break: the libpng complaint sits inside the single message line, not on a
  // line of its own before it.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(Contains(run.err, cut)) << run.err;
  EXPECT_TRUE(Contains(run.err, "libpng error: Read Error")) << run.err;
  EXPECT_FALSE(fs::exists(scratch / "cut.ico"));
}

// Both cases must give a 24-bit BMP identical to the plain scaled rendering, even though the first
// asks for 2 colours.
TEST(ConvertCommand, BmpOutputIsTheUnreducedRendering) {
  const std::string picture = Fixture("pictures/photo_400x300.jpg");
  ScratchFolder scratch;
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  // One case picks BMP by an upper-case .BMP extension, the other by --bmp with an output that has
  // no extension.
  const Case cases[] = {
      {{"-o", scratch / "a.BMP", "--size", "48", "--colours", "2"}, scratch / "a.BMP"},
      {{"--bmp", "-o", scratch / "b", "--size", "48"}, scratch / "b"},
  };
  // The expected pixels: the picture scaled to 48 x 48, with crop offsets 0,0.
  const Surface rendered = RenderPictureFile(picture, {48, 48, RenderMode::Scale, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {picture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = Convert(args);
    // A row is 48 pixels × 3 bytes = 144, already a multiple of four, so rows have no padding and
    // the size check is exact.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A 24-bit BMP: 54 bytes of headers and 48 rows of 144 bytes.
    EXPECT_EQ(fs::file_size(c.output), 54u + 48u * 144u);
    // 96 dots per inch, although the command has no screen to take a resolution from.
    std::ifstream in(c.output, std::ios::binary);
    const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(in), {}};
    // At least 46 bytes are needed to read the two 4-byte resolution fields at 38 and 42.
    ASSERT_GE(saved.size(), 46u);
    // Offset 38 is 14 bytes of file header plus 24 into the info header, the horizontal pixels per
    // metre; 96 / 0.0254 = 3779.5, rounded to 3780.
    EXPECT_EQ(bytes::U32(saved, 38), 3780u);
    // Offset 42 holds the vertical pixels per metre, also 96 dots per inch.
    EXPECT_EQ(bytes::U32(saved, 42), 3780u);
    const QImage image = QImage(QString::fromStdString(c.output), "BMP");
    ASSERT_EQ(image.width(), 48);
    ASSERT_EQ(image.height(), 48);
    // Every pixel must equal the rendering, so no colour reduction took place.
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const QRgb p = image.pixel(x, y);
        // Qt's channels are narrowed to bytes to build a Colour, and the rendered point is cast to
        // Colour to compare.
        ASSERT_EQ(RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                      static_cast<std::uint8_t>(qBlue(p))),
                  static_cast<Colour>(rendered.Point(x, y)));
      }
    }
  }
}

TEST(ConvertCommand, SeveralPicturesGoIntoAFolderWithProgress) {
  const std::vector<std::string> pictures = {
      Fixture("pictures/rose.jpg"), Fixture("pictures/rose_4bit.bmp"), Fixture("pictures/logo.png"),
      Fixture("pictures/circle_transparent.gif"), Fixture("metafiles/shapes.wmf")};
  const std::vector<std::string> names = {"rose", "rose_4bit", "logo", "circle_transparent",
                                          "shapes"};
  {
    ScratchFolder folder;
    std::vector<std::string> args = pictures;
    // Five pictures, each cropped at 3,4 to 16 x 16; with this many pictures, progress lines
    // appear on stderr.
    args.insert(args.end(), {"-o", folder.Path().string(), "--size", "16", "--crop", "3,4"});
    const ProcessResult run = Convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "[1/5]")) << run.err;
    EXPECT_TRUE(Contains(run.err, "[5/5]")) << run.err;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(names[i]);
      cFileIcon icon;
      ASSERT_TRUE(icon.LoadIcon(folder / (names[i] + ".ico")));
      EXPECT_EQ(icon.ImageWidth(1), 16);
      // With no -c the images have 256 colours.
      EXPECT_EQ(icon.ImageColourCount(1), 256);
      // The icon holds the crop of its own picture.
      const Surface rendered = RenderPictureFile(pictures[i], {16, 16, RenderMode::Crop, 3, 4});
      WriteIconFirstMethod(rendered, 256, folder / "expected.ico");
      cFileIcon expected;
      ASSERT_TRUE(expected.LoadIcon(folder / "expected.ico"));
      EXPECT_TRUE(std::ranges::equal(icon.ImageData(1), expected.ImageData(1)));
    }
  }
  {
    // One picture that fails does not stop the others; the status says something failed.
    ScratchFolder folder;
    // The missing picture is in the middle, so the pictures after it must still be converted.
    const ProcessResult run = Convert(
        {pictures[0], folder / "absent.gif", pictures[2], "--bmp", "-o", folder.Path().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "absent.gif")) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 of 3")) << run.err;
    // With three pictures no progress lines are printed, unlike the five above.
    EXPECT_FALSE(Contains(run.err, "[1/3]")) << "three pictures are few enough to convert quietly";
    EXPECT_TRUE(fs::exists(folder / "rose.bmp"));
    EXPECT_TRUE(fs::exists(folder / "logo.bmp"));
    EXPECT_FALSE(fs::exists(folder / "absent.bmp"));
    // A single picture may go into a folder as well.
    EXPECT_EQ(Convert({pictures[1], "-o", folder.Path().string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "rose_4bit.ico"));
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// directory_iterator has no set order, so the names are sorted to make the comparison stable.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Folders as inputs stand for their pictures; outputs go into a folder made when missing; two
// pictures sharing a base name both get converted, under their whole file names.
TEST(ConvertCommand, FoldersInAndOut) {
  ScratchFolder scratch;
  const fs::path in = scratch.Path() / "in";
  fs::create_directories(in / "sub");
  // rose.bmp and rose.dib share the base name rose, so each output keeps its whole file name
  // before .ico.
  fs::copy_file(Fixture("pictures/rose_200x100.bmp"), in / "rose.bmp");
  fs::copy_file(Fixture("pictures/rose_4bit.bmp"), in / "rose.dib");
  fs::copy_file(Fixture("pictures/logo.png"), in / "logo.PNG");
  fs::copy_file(Fixture("pictures/rose.jpg"), in / "sub" / "inner.jpg");
  // notes.txt is no picture and sub/inner.jpg sits in a subfolder; neither gives an output, as the
  // expected list shows.
  std::ofstream(in / "notes.txt") << "not a picture";
  // What each picture gives converted on its own.
  std::map<std::string, std::string> alone;
  // Each picture converted on its own gives the reference bytes for the folder run.
  for (const char* name : {"rose.bmp", "rose.dib", "logo.PNG"}) {
    const std::string out = scratch / (std::string(name) + ".alone.ico");
    ASSERT_EQ(Convert({(in / name).string(), "-s", "16", "-o", out}).exitCode, 0);
    alone[name] = ReadAll(out);
  }
  // The two rose files must convert differently, or matching outputs would not prove which picture
  // each came from.
  ASSERT_NE(alone["rose.bmp"], alone["rose.dib"]);

  // Both levels are missing; the trailing slash marks the output as a folder, and the command
  // makes it.
  const fs::path made = scratch.Path() / "made" / "deeper";
  const ProcessResult run = Convert({in.string(), "-s", "16", "-o", made.string() + "/"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // logo.PNG has a base name of its own and becomes logo.ico; the upper-case extension is still
  // recognised as a picture.
  EXPECT_EQ(FilesIn(made), (std::vector<std::string>{"logo.ico", "rose.bmp.ico", "rose.dib.ico"}));
  EXPECT_EQ(ReadAll((made / "logo.ico").string()), alone["logo.PNG"]);
  EXPECT_EQ(ReadAll((made / "rose.bmp.ico").string()), alone["rose.bmp"]);
  EXPECT_EQ(ReadAll((made / "rose.dib.ico").string()), alone["rose.dib"]);

  // Several inputs make their folder too. The same file name from another folder cannot take
  // the same output: that one picture is reported, the rest converted.
  const fs::path other = scratch.Path() / "other";
  fs::create_directories(other);
  // A second rose.bmp in another folder would need the same output name, rose.bmp.ico.
  fs::copy_file(Fixture("pictures/rose_8bit.bmp"), other / "rose.bmp");
  const fs::path several = scratch.Path() / "several";
  const ProcessResult clash =
      Convert({(in / "rose.bmp").string(), (other / "rose.bmp").string(),
               (in / "logo.PNG").string(), "-s", "16", "-o", several.string()});
  EXPECT_EQ(clash.exitCode, 1);
  EXPECT_TRUE(
      clash.err.starts_with("brennixico-cli: " + (other / "rose.bmp").string() + ": not converted"))
      << clash.err;
  EXPECT_TRUE(Contains(clash.err, "1 of 3 pictures were not converted")) << clash.err;
  // The first rose.bmp keeps the name; the later one is reported and skipped, and logo is still
  // converted.
  EXPECT_EQ(FilesIn(several), (std::vector<std::string>{"logo.ico", "rose.bmp.ico"}));
  EXPECT_EQ(ReadAll((several / "rose.bmp.ico").string()), alone["rose.bmp"]);

  // One picture into a folder named with a slash.
  EXPECT_EQ(Convert({(in / "logo.PNG").string(), "-s", "16", "-o", scratch / "one/"}).exitCode, 0);
  EXPECT_EQ(FilesIn(scratch.Path() / "one"), std::vector<std::string>{"logo.ico"});

  // A folder without pictures is an error that names it.
  const fs::path bare = scratch.Path() / "bare";
  fs::create_directories(bare);
  // An empty folder is a failure (1) that names the folder, and the output folder is not made.
  const ProcessResult none = Convert({bare.string(), "-o", scratch / "nothing/"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.err.starts_with("brennixico-cli: " + bare.string() +
                                   ": there are no pictures in this folder"))
      << none.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "nothing"));
}

// A folder of varied pictures, one of them broken, converted by several jobs at once: every
// output byte for byte what one job writes, the broken picture reported once, a line for each
// picture as it is done.
TEST(ConvertCommand, JobsSideBySideWriteWhatOneJobWrites) {
  ScratchFolder scratch;
  const fs::path in = scratch.Path() / "in";
  fs::create_directories(in);
  // Twelve copies of varied kinds; the same content under two names (shapes2, badge2) gives
  // separate outputs.
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"pictures/rose.jpg", "rose.jpg"},         {"pictures/photo_400x300.jpg", "photo.jpg"},
      {"pictures/logo.png", "logo.png"},         {"pictures/circle_transparent.gif", "c.gif"},
      {"pictures/rose_4bit.bmp", "r4.bmp"},      {"pictures/rose_200x100.dib", "r.dib"},
      {"metafiles/shapes.wmf", "shapes.wmf"},    {"metafiles/badge.wmf", "badge.wmf"},
      {"metafiles/shapes.emf", "shapes.emf"},    {"metafiles/badge.emf", "badge.emf"},
      {"metafiles/shapes.wmf", "shapes2.wmf"},   {"metafiles/badge.emf", "badge2.emf"},
  };
  for (const auto& [from, to] : copies) fs::copy_file(Fixture(from), in / to);
  // The bytes begin with the PNG signature and then nothing valid, so the file is taken as a PNG
  // and fails to decode.
  std::ofstream(in / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
  // Twelve good pictures and one broken: 13.
  const std::size_t total = copies.size() + 1;

  std::map<int, ProcessResult> runs;
  for (int jobs : {1, 3}) {
    // Each job count writes to its own folder, so the outputs can be compared afterwards.
    const std::string out = (scratch.Path() / ("out" + std::to_string(jobs))).string() + "/";
    runs[jobs] = Convert({in.string(), "-o", out, "-s", "48", "-j", std::to_string(jobs)});
    const ProcessResult& run = runs[jobs];
    SCOPED_TRACE(jobs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Each count once, at the start of a line.
    for (std::size_t n = 1; n <= total; ++n) {
      const std::string line = "\n[" + std::to_string(n) + "/" + std::to_string(total) + "] ";
      EXPECT_TRUE(Contains("\n" + run.err, line)) << run.err;
    }
    std::size_t lines = 0;
    // Counting every "/13] " shows that no count was printed twice by jobs racing each other.
    for (auto at = run.err.find("/" + std::to_string(total) + "] "); at != std::string::npos;
         at = run.err.find("/" + std::to_string(total) + "] ", at + 1))
      ++lines;
    EXPECT_EQ(lines, total) << run.err;
    std::size_t reported = 0;
    // Each message line is cut at its line break, and only lines naming broken.png are counted:
    // exactly one.
    for (auto at = run.err.find("brennixico-cli: "); at != std::string::npos;
         at = run.err.find("brennixico-cli: ", at + 1))
      reported += run.err.substr(at, run.err.find('\n', at) - at).find("broken.png") !=
                  std::string::npos;
    EXPECT_EQ(reported, 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 of " + std::to_string(total))) << run.err;
  }
  const auto read = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), {}};
  };
  std::size_t compared = 0;
  // Every output of one job must have a byte-identical twin from three jobs.
  for (const auto& entry : fs::directory_iterator(scratch.Path() / "out1")) {
    const fs::path twin = scratch.Path() / "out3" / entry.path().filename();
    ASSERT_TRUE(fs::exists(twin)) << twin;
    EXPECT_EQ(read(entry.path()), read(twin)) << entry.path().filename();
    ++compared;
  }
  // Twelve outputs, none for the broken picture, and the three-job folder holds exactly as many,
  // so it has no extra files.
  EXPECT_EQ(compared, copies.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path() / "out3"), {}),
            static_cast<std::ptrdiff_t>(copies.size()));
}

// On a terminal the batch shows one line, redrawn: a bar, the count, the rate.
TEST(ConvertCommand, OnATerminalABarShowsHowFarTheBatchHasCome) {
  ScratchFolder scratch;
  const fs::path in = scratch.Path() / "in";
  fs::create_directories(in);
  for (int i = 0; i < 6; ++i)
    fs::copy_file(Fixture("pictures/rose.jpg"), in / ("rose" + std::to_string(i) + ".jpg"));
  // The CLI runs with its output on a terminal, and the bar is looked for in run.out.
  const ProcessResult run =
      RunProcess({BRX_CLI, "convert", in.string(), "-o", (scratch / "out/").string(), "-j", "2"},
                 ProcessOptions{.terminal = true, .errorOnTerminal = true});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // A carriage return means the line is redrawn in place instead of written anew.
  EXPECT_TRUE(Contains(run.out, "\r")) << run.out;
  // The final count 6/6 follows the bar's closing bracket, then two spaces.
  EXPECT_TRUE(Contains(run.out, "] 6/6  ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "/s")) << run.out;
  // Per-picture lines such as "[1/6] " appear only when the output is not a terminal.
  EXPECT_FALSE(Contains(run.out, "[1/6] ")) << "a terminal gets the bar, not a line per picture";
  // All six copies are converted even though they come from one picture.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path() / "out"), {}), 6);
}

}  // namespace
