// Cursors and animated cursors through brennixico-cli: what convert writes is read by Pillow,
// icoutils and an independent parser of the animated format; what icoutils writes we read with
// the same pixels; info, render and check read by content and refuse broken files in one line.
#include <QImage>
#include <filesystem>
#include <sstream>

#include "tests/cli/cli_test_util.h"

using namespace clitest;

namespace {

const char* const kPython = "/usr/bin/python3";

// Pillow's reading of a cursor against our PNG of the same image: Pillow gives a cursor's colours
// without its transparency, so every pixel we draw visible must have Pillow's colour, and every
// one we draw fully transparent must be stored black. Prints the count of pixels that differ.
constexpr const char* kPillowAgainstOurs = R"(
import sys
from PIL import Image
peer = Image.open(sys.argv[1])
print(peer.format, peer.size[0], peer.size[1])
peer = peer.convert('RGBA')
ours = Image.open(sys.argv[2]).convert('RGBA')
w, h = ours.size
bad = 0
for y in range(h):
    for x in range(w):
        o, p = ours.getpixel((x, y)), peer.getpixel((x, y))
        if (o[3] > 0 and o[:3] != p[:3]) or (o[3] == 0 and p[:3] != (0, 0, 0)):
            bad += 1
print(bad)
)";

// Two pictures' pixels compared: fully transparent pixels match whatever their colour. Prints
// the count that differ.
constexpr const char* kSamePixels = R"(
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGBA')
b = Image.open(sys.argv[2]).convert('RGBA')
if a.size != b.size:
    print('sizes', a.size, b.size)
    sys.exit(0)
print(sum(1 for y in range(a.size[1]) for x in range(a.size[0])
          if a.getpixel((x, y)) != b.getpixel((x, y))
          and not (a.getpixel((x, y))[3] == 0 and b.getpixel((x, y))[3] == 0)))
)";

// A side x side picture of `seed`'s colours, with opaque, half transparent and transparent
// pixels.
std::string Pattern(const ScratchFolder& dir, const std::string& name, int side, int seed) {
  QImage image(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int alpha = (x + y) % 3 != 0 ? 255 : (x % 2 != 0 ? 0 : 128);
      image.setPixel(x, y, qRgba((x * 5 + seed) % 256, (y * 5) % 256, (x + y + seed) % 256, alpha));
    }
  const std::string path = dir / name;
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

std::string Lines(const std::string& text, const std::string& pattern) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(pattern) != std::string::npos) out += line + "\n";
  return out;
}

TEST(CliCursor, WrittenCursorIsReadByIcotoolAndPillow) {
  ScratchFolder dir;
  const std::string picture = Ellipse(dir);
  const std::string cursor = dir / "pointer.cur";
  const ProcessResult made = Cli({"convert", picture, "-o", cursor, "--hotspot", "63,10"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The hotspot is given for the largest (64) and scaled, rounded and kept inside for the rest.
  const ProcessResult peer = RunProcess({"/usr/bin/icotool", "-l", cursor});
  ASSERT_EQ(peer.exitCode, 0) << peer.err;
  EXPECT_EQ(peer.out,
            "--cursor --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0 "
            "--hotspot-x=31 --hotspot-y=5\n"
            "--cursor --index=2 --width=48 --height=48 --bit-depth=32 --palette-size=0 "
            "--hotspot-x=47 --hotspot-y=8\n"
            "--cursor --index=3 --width=64 --height=64 --bit-depth=32 --palette-size=0 "
            "--hotspot-x=63 --hotspot-y=10\n");
  const ProcessResult info = Cli({"info", cursor});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with("format: cursor (CUR)\nimages: 3\n")) << info.out;
  EXPECT_TRUE(Contains(info.out, "3: width=64 height=64 colourcount=0 hotspot=63,10 bitcount=32"))
      << info.out;

  // Pillow opens the largest image; ours of it, drawn by render, has the same colours.
  const std::string ours = dir / "ours.png";
  ASSERT_EQ(Cli({"render", cursor, "-i", "3", "-o", ours}).exitCode, 0);
  const ProcessResult judged = RunProcess({kPython, "-c", kPillowAgainstOurs, cursor, ours});
  ASSERT_EQ(judged.exitCode, 0) << judged.err;
  EXPECT_EQ(judged.out, "CUR 64 64\n0\n");

  // Every multi-size option applies: sizes and depths of the user's choosing.
  const std::string small = dir / "small.cur";
  ASSERT_EQ(Cli({"convert", picture, "-o", small, "-s", "16,24", "-c", "16", "--hotspot", "23,23"})
                .exitCode,
            0);
  const ProcessResult listed = RunProcess({"/usr/bin/icotool", "-l", small});
  EXPECT_EQ(listed.out,
            "--cursor --index=1 --width=16 --height=16 --bit-depth=4 --palette-size=16 "
            "--hotspot-x=15 --hotspot-y=15\n"
            "--cursor --index=2 --width=24 --height=24 --bit-depth=4 --palette-size=16 "
            "--hotspot-x=23 --hotspot-y=23\n");
}

TEST(CliCursor, CursorsIcotoolWritesAreReadWithTheirPixels) {
  ScratchFolder dir;
  const std::string a = Pattern(dir, "a.png", 32, 0), b = Pattern(dir, "b.png", 48, 90);
  const std::string cursor = dir / "peer.cur";
  const ProcessResult made =
      RunProcess({"/usr/bin/icotool", "-c", "--cursor", "--hotspot-x=3", "--hotspot-y=5", "-o",
                  cursor, a, b});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ProcessResult info = Cli({"info", cursor});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(Lines(info.out, "hotspot="),
            "1: width=32 height=32 colourcount=0 hotspot=3,5 bitcount=32 size=4264 offset=38 "
            "format=bmp\n"
            "2: width=48 height=48 colourcount=0 hotspot=3,5 bitcount=32 size=9640 offset=4302 "
            "format=bmp\n");
  const std::string out = dir / "out" / "";
  ASSERT_EQ(Cli({"render", cursor, "--all", "-o", out}).exitCode, 0);
  for (const auto& [source, drawn] :
       {std::pair{a, out + "peer_1_32x32_32bit.png"}, std::pair{b, out + "peer_2_48x48_32bit.png"}}) {
    const ProcessResult same = RunProcess({kPython, "-c", kSamePixels, source, drawn});
    EXPECT_EQ(same.out, "0\n") << drawn << same.err;
  }
  const ProcessResult check = Cli({"check", cursor});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(check.out, cursor + ": sound\n");
}

// The independent parser's view of an animated cursor we wrote.
std::string Judge(const std::string& ani, const std::string& folder) {
  std::filesystem::create_directories(folder);
  const ProcessResult judged =
      RunProcess({kPython, std::string(BRX_SOURCE_DIR) + "/tests/cli/judge_ani.py", ani, folder});
  EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
  return judged.out;
}

TEST(CliCursor, AnimatedCursorFromPicturesMatchesThePublishedLayout) {
  ScratchFolder dir;
  const std::vector<std::string> pictures{Pattern(dir, "a.png", 48, 0),
                                          Pattern(dir, "b.png", 48, 70),
                                          Pattern(dir, "c.png", 48, 140)};
  const std::string ani = dir / "busy.ani";
  // One picture twice is two frames.
  const ProcessResult made = Cli({"convert", pictures[0], pictures[1], pictures[2], pictures[0],
                                  "-o", ani, "--rate", "10", "-s", "32,48", "--hotspot", "47,0"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string frames = dir / "frames";
  const std::string cursor =
      R"({"images": [{"height": 32, "hotspot": [31, 0], "width": 32}, )"
      R"({"height": 48, "hotspot": [47, 0], "width": 48}], "type": 2})";
  // One rate for all: no rate chunk; no order: no seq chunk; the frames are icons (flag 1).
  EXPECT_EQ(Judge(ani, frames),
            R"({"anih": {"flags": 1, "frames": 4, "rate": 10, "steps": 4}, )"
            R"("chunks": ["anih", "LIST"], "frames": [)" +
                cursor + ", " + cursor + ", " + cursor + ", " + cursor + "]}\n");
  // Each frame is the picture: the 48-pixel image Pillow reads from the frame's own cursor file
  // has the colours we draw, and ours are the picture's.
  for (int f = 1; f <= 4; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const std::string ours = dir / ("f" + std::to_string(f) + ".png");
    ASSERT_EQ(Cli({"render", ani, "--frame", std::to_string(f), "-i", "2", "-o", ours}).exitCode, 0);
    const ProcessResult pillow = RunProcess({kPython, "-c", kPillowAgainstOurs,
                                             frames + "/frame_" + std::to_string(f) + ".cur", ours});
    EXPECT_EQ(pillow.out, "CUR 48 48\n0\n") << pillow.err;
    const ProcessResult same =
        RunProcess({kPython, "-c", kSamePixels, pictures[static_cast<std::size_t>(f - 1) % 3], ours});
    EXPECT_EQ(same.out, "0\n") << same.err;
  }
  const ProcessResult info = Cli({"info", ani});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with("format: animated cursor (ANI)\nframes: 4\nsteps: 4\n"
                                   "rate: 10 jiffies a step (1/60 s each)\nframe 1: cursor (CUR)\n"))
      << info.out;
  const std::string all = dir / "all" / "";
  ASSERT_EQ(Cli({"render", ani, "--all", "-o", all}).exitCode, 0);
  // Every image of every frame: 4 frames of 2 images.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(all)) ++files;
  EXPECT_EQ(files, 8u);
}

TEST(CliCursor, AnimatedGifKeepsItsFramesAndDelays) {
  ScratchFolder dir;
  const std::string gif = dir / "spinner.gif";
  // Four frames, each a quarter of a disc, shown 100, 100, 50 and 200 ms (Pillow writes it).
  const ProcessResult made = RunProcess(
      {kPython, "-c",
       "import sys\nfrom PIL import Image, ImageDraw\nframes = []\n"
       "for k in range(4):\n"
       "    f = Image.new('RGB', (64, 64), (255, 255, 255))\n"
       "    ImageDraw.Draw(f).pieslice([4, 4, 60, 60], k * 90, k * 90 + 90, fill=(200, 0, 0))\n"
       "    frames.append(f)\n"
       "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:],\n"
       "               duration=[100, 100, 50, 200], loop=0)\n",
       gif});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string ani = dir / "spinner.ani";
  ASSERT_EQ(Cli({"convert", gif, "-o", ani, "-s", "32"}).exitCode, 0);
  const std::string judged = Judge(ani, dir / "frames");
  // 1/100 s to jiffies: 10 -> 6, 5 -> 3, 20 -> 12; they differ, so a rate chunk is written.
  EXPECT_TRUE(Contains(judged, R"("chunks": ["anih", "rate", "LIST"])")) << judged;
  EXPECT_TRUE(Contains(judged, R"("rate": [6, 6, 3, 12])")) << judged;
  EXPECT_TRUE(Contains(judged, R"("frames": 4, "rate": 6, "steps": 4)")) << judged;
  // Each frame is its own quarter: the red quarter turns with the frames.
  const std::pair<int, int> red[] = {{24, 24}, {8, 24}, {8, 8}, {24, 8}};
  for (int f = 1; f <= 4; ++f) {
    const std::string png = dir / ("f" + std::to_string(f) + ".png");
    ASSERT_EQ(Cli({"render", ani, "--frame", std::to_string(f), "-o", png}).exitCode, 0);
    const QImage image(QString::fromStdString(png));
    for (int q = 0; q < 4; ++q) {
      const QColor c = image.pixelColor(red[q].first, red[q].second);
      EXPECT_EQ(c == QColor(200, 0, 0), q == f - 1) << "frame " << f << " quarter " << q;
    }
  }
  // --rate replaces the GIF's delays.
  ASSERT_EQ(Cli({"convert", gif, "-o", ani, "-s", "32", "--rate", "4"}).exitCode, 0);
  EXPECT_TRUE(Contains(Judge(ani, dir / "again"), R"("chunks": ["anih", "LIST"])"));
}

// A still picture, a drawing too, is one frame shown for the default 10 jiffies.
TEST(CliCursor, AStillPictureIsOneFrame) {
  ScratchFolder dir;
  const std::string svg = dir / "dot.svg";
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
      R"(<circle cx="50" cy="50" r="40" fill="red"/></svg>)";
  WriteFile(svg, Bytes(text.begin(), text.end()));
  for (const std::string& picture : {svg, Ellipse(dir)}) {
    SCOPED_TRACE(picture);
    const std::string ani = dir / "still.ani";
    const ProcessResult made = Cli({"convert", picture, "-o", ani, "-s", "32"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(Contains(Judge(ani, dir / "frames"),
                         R"("anih": {"flags": 1, "frames": 1, "rate": 10, "steps": 1})"));
  }
}

TEST(CliCursor, ContentDecidesAndCheckNotesTheName) {
  ScratchFolder dir;
  const std::string cursor = dir / "pointer.cur";
  ASSERT_EQ(Cli({"convert", Ellipse(dir), "-o", cursor, "-s", "32"}).exitCode, 0);
  const std::string misnamed = dir / "pointer.ico";
  std::filesystem::copy_file(cursor, misnamed);
  const ProcessResult info = Cli({"info", misnamed});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with("format: cursor (CUR)\n")) << info.out;
  // A note, not a fault: the exit status stays 0.
  const ProcessResult check = Cli({"check", misnamed});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(check.out, misnamed +
                           ": note: its name says .ico, but it holds a cursor (CUR); it was read "
                           "as that\n" +
                           misnamed + ": sound\n");
  const std::string icon = dir / "logo.ico";
  ASSERT_EQ(Cli({"convert", Ellipse(dir), "-o", icon, "-s", "32,48"}).exitCode, 0);
  const std::string iconAsAni = dir / "logo.ani";
  std::filesystem::copy_file(icon, iconAsAni);
  const ProcessResult other = Cli({"check", iconAsAni});
  EXPECT_TRUE(Contains(other.out, "its name says .ani, but it holds an icon (ICO)")) << other.out;
  EXPECT_EQ(other.exitCode, 0);
  // render says what it read: the content's format, not the name's; quiet with -q, and when the
  // image takes standard output.
  const std::string ani = dir / "two.ani";
  ASSERT_EQ(Cli({"convert", Ellipse(dir), Ellipse(dir), "-o", ani, "-s", "32"}).exitCode, 0);
  const std::string png = dir / "out.png";
  struct Said {
    std::vector<std::string> args;
    std::string out;
  };
  const Said renders[] = {
      {{"render", misnamed, "-o", png},
       misnamed + ": read as a cursor (CUR); image 1 written to " + png + "\n"},
      {{"render", iconAsAni, "-i", "2", "-o", png},
       iconAsAni + ": read as an icon (ICO); image 2 written to " + png + "\n"},
      {{"render", ani, "--frame", "2", "-o", png},
       ani + ": read as an animated cursor (ANI); frame 2, image 1 written to " + png + "\n"},
      {{"render", ani, "--all", "-o", dir / "frames/"},
       ani + ": read as an animated cursor (ANI); 2 images written to " +
           (dir / "frames/").string() + "\n"},
      {{"render", "-q", misnamed, "-o", png}, ""},
  };
  for (const Said& r : renders) {
    SCOPED_TRACE(r.args[1] + " " + r.args[2]);
    const ProcessResult run = Cli(r.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, "");
  }
  // --fix keeps a cursor a cursor, and takes a .cur name.
  const std::string fixed = dir / "fixed.cur";
  ASSERT_EQ(Cli({"check", misnamed, "--fix", "-o", fixed}).exitCode, 0);
  EXPECT_TRUE(Contains(Cli({"info", fixed}).out, "format: cursor (CUR)"));
}

// Broken files and wrong commands, each one line in the CLI's words.
TEST(CliCursor, RefusalsAreOneLine) {
  ScratchFolder dir;
  const std::string picture = Ellipse(dir);
  const std::string cursor = dir / "c.cur";
  ASSERT_EQ(Cli({"convert", picture, "-o", cursor, "-s", "32", "--hotspot", "5,5"}).exitCode, 0);
  Bytes outside = ReadFile(cursor);
  outside[6 + 4] = 40;  // the hotspot's x, outside 32 pixels
  WriteFile(dir / "outside.cur", outside);
  const std::string ani = dir / "a.ani";
  ASSERT_EQ(Cli({"convert", picture, picture, "-o", ani, "-s", "32"}).exitCode, 0);
  Bytes fewer = ReadFile(ani);
  fewer[12 + 8 + 4] = 3;  // the header counts 3 frames, the list holds 2
  WriteFile(dir / "fewer.ani", fewer);
  const std::string outsidePath = dir / "outside.cur", fewerPath = dir / "fewer.ani";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"info", outsidePath},
       1,
       "brennixico-cli: " + outsidePath +
           ": cannot read this cursor (image 1 has its hotspot at 40,5, outside its 32 x 32 "
           "pixels)\n"},
      {{"render", fewerPath, "-o", dir / "x.png"},
       1,
       "brennixico-cli: " + fewerPath +
           ": cannot read this animated cursor (its header counts 3 frames, but its 'fram' "
           "list holds 2)\n"},
      {{"render", cursor, "--frame", "2", "-o", dir / "x.png"},
       2,
       "*--frame chooses a frame of an animated cursor (.ani), and " + cursor + " is none\n"},
      {{"convert", picture, "-o", dir / "x.ico", "--hotspot", "1,1"},
       2,
       "*--hotspot 1,1 is for cursors; name the output .cur or .ani\n"},
      {{"convert", picture, "-o", dir / "x.cur", "--rate", "5"},
       2,
       "*--rate is for animated cursors; name the output .ani\n"},
      {{"convert", picture, "-o", dir / "x.cur", "--hotspot", "64,0"},
       1,
       "brennixico-cli: " + (dir / "x.cur").string() +
           ": the hotspot 64,0 lies outside the largest image (64 x 64); it is given in that "
           "image's pixels, 0 to 63\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    if (c.err.starts_with("*")) {
      EXPECT_TRUE(r.err.ends_with(c.err.substr(1))) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  const ProcessResult check = Cli({"check", fewerPath});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, fewerPath + ": its header counts 3 frames, but its 'fram' list holds 2\n");
}

}  // namespace
