// brennixico-cli convert as a user meets it: its usage errors, its failures, BMP output and
// converting several pictures into a folder.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "platform/bytes.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Puts the binary and the convert subcommand in front, so each case lists only the arguments the
// user would type after them.
ProcessResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), {BRX_CLI, "convert"});
  return RunProcess(args);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConvertCommand, WrongUsageExitsWithStatus2AndSaysWhy) {
  const std::string rose = Fixture("pictures/rose.jpg");
  ScratchFolder scratch;
  const std::string out = scratch / "out.ico";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case leaves out or spoils one thing, paired with a fragment of the reason stderr must
  // give. The out paths all point into scratch, so the emptiness check after the loop catches any
  // file a refused command wrote.
  const Case cases[] = {
      {{}, "no PICTURE"},
      {{rose}, "-o OUT"},
      {{rose, "-o"}, "-o needs a value"},
      {{rose, "-o", out, "--size", "20"}, "16, 32 or 48"},
      {{rose, "-o", out, "--size", "x"}, "--size"},
      {{rose, "-o", out, "--colours", "8"}, "2, 16, 256 or 24"},
      {{rose, "-o", out, "--crop", "5"}, "X,Y"},
      {{rose, "-o", out, "--crop", "5,-1"}, "crop's Y"},
      {{rose, "-o", out, "--method", "palette"}, "image-list"},
      {{rose, "-o", out, "--method", "image-list", "--colours", "256"}, "16-colour"},
      {{rose, "-o", scratch / "out.bmp", "--method", "image-list"}, "BMP"},
      {{rose, rose, "-o", out}, "existing folder"},
      {{rose, "-o", out, "--frobnicate"}, "unknown option --frobnicate"},
      // Two pictures with the same base name would overwrite each other in the folder.
      {{Fixture("pictures/rose_200x100.bmp"), Fixture("pictures/rose_200x100.dib"), "-o",
        scratch.Path().string()},
       "would both be written"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    // The joined arguments show the failing command line in the message of whichever case fails.
    SCOPED_TRACE("convert" + joined);
    // Exit status 2 and the usage line must come together in every case, followed by the case's
    // own reason.
    const ProcessResult run = Convert(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "usage: brennixico-cli convert")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(scratch.Path())) << "a refused command wrote something";
}

TEST(ConvertCommand, APictureThatCannotBeReadFailsNamingTheFile) {
  ScratchFolder scratch;
  { std::ofstream(scratch / "notes.jpg") << "this is no JPEG"; }
  const std::string out = scratch / "out.ico";
  // One input does not exist, and the other exists but cannot be decoded. Both must give status 1,
  // not the usage status 2.
  for (const std::string picture : {scratch / "missing.bmp", scratch / "notes.jpg"}) {
    SCOPED_TRACE(picture);
    const ProcessResult run = Convert({picture, "-o", out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "brennixico-cli: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, fs::path(picture).filename().string())) << run.err;
    // A failed read must not leave a partial or empty out.ico behind.
    EXPECT_FALSE(fs::exists(out));
  }
  // An output that cannot be written is a failure too, and names the file.
  const ProcessResult run =
      Convert({Fixture("pictures/rose.jpg"), "-o", scratch / "no-folder/out.ico"});
  // The no-folder directory is never created, so the write itself fails after the picture was
  // read.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "out.ico")) << run.err;
}

TEST(ConvertCommand, BmpOutputIsTheUnreducedRendering) {
  const std::string picture = Fixture("pictures/photo_400x300.jpg");
  ScratchFolder scratch;
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  // The first case picks BMP by an upper-case .BMP extension and also asks for 2 colours. The
  // second forces BMP with --bmp even though the name ends in .ico. In both, the pixels must equal
  // the unreduced rendering.
  const Case cases[] = {
      {{"-o", scratch / "a.BMP", "--size", "48", "--colours", "2"}, scratch / "a.BMP"},
      {{"--bmp", "-o", scratch / "b.ico", "--size", "48"}, scratch / "b.ico"},
  };
  // This is the reference: the photo scaled to 48 by 48 with no crop offset, the same rendering
  // the command makes.
  const Surface rendered = RenderPictureFile(picture, {48, 48, RenderMode::Scale, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {picture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = Convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A 24-bit BMP: 54 bytes of headers and 48 rows of 144 bytes.
    EXPECT_EQ(fs::file_size(c.output), 54u + 48u * 144u);
    // 96 dots per inch, although the command has no screen to take a resolution from.
    std::ifstream in(c.output, std::ios::binary);
    const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(saved.size(), 46u);
    // Offsets 38 and 42 are the horizontal and vertical pixels per metre of the BMP info header,
    // after the 14-byte file header. 96 dpi ÷ 0.0254 m is about 3779.5, stored as 3780.
    EXPECT_EQ(bytes::U32(saved, 38), 3780u);
    EXPECT_EQ(bytes::U32(saved, 42), 3780u);
    const QImage image = QImage(QString::fromStdString(c.output), "BMP");
    ASSERT_EQ(image.width(), 48);
    ASSERT_EQ(image.height(), 48);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const QRgb p = image.pixel(x, y);
        // Every pixel must match exactly, which shows that no colour reduction was applied.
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
  // Each output is named after its picture's base name without the extension, with .ico added.
  const std::vector<std::string> names = {"rose", "rose_4bit", "logo", "circle_transparent",
                                          "shapes"};
  {
    ScratchFolder folder;
    std::vector<std::string> args = pictures;
    args.insert(args.end(), {"-o", folder.Path().string(), "--size", "16", "--crop", "3,4"});
    const ProcessResult run = Convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Five pictures bring [i/5] progress lines on stderr, while the three-picture run below must
    // stay quiet.
    EXPECT_TRUE(Contains(run.err, "[1/5]")) << run.err;
    EXPECT_TRUE(Contains(run.err, "[5/5]")) << run.err;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(names[i]);
      cFileIcon icon;
      ASSERT_TRUE(icon.LoadIcon(folder / (names[i] + ".ico")));
      EXPECT_EQ(icon.ImageWidth(1), 16);
      // No --colours is given, so 256 colours is what the command uses here.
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
    const ProcessResult run = Convert(
        {pictures[0], folder / "absent.gif", pictures[2], "--bmp", "-o", folder.Path().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "absent.gif")) << run.err;
    // The summary counts failures against all pictures given, here 1 of 3.
    EXPECT_TRUE(Contains(run.err, "1 of 3")) << run.err;
    EXPECT_FALSE(Contains(run.err, "[1/3]")) << "three pictures are few enough to convert quietly";
    // The pictures on either side of the failing one are still written as BMP.
    EXPECT_TRUE(fs::exists(folder / "rose.bmp"));
    EXPECT_TRUE(fs::exists(folder / "logo.bmp"));
    EXPECT_FALSE(fs::exists(folder / "absent.bmp"));
    // A single picture may go into a folder as well.
    EXPECT_EQ(Convert({pictures[1], "-o", folder.Path().string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "rose_4bit.ico"));
  }
}

}  // namespace
