// A whole run as a user makes it: three pictures (a JPEG, a WMF and a GIF) through every page,
// masks edited on the way, three icons written that other readers see as we rendered them, and
// the same bytes as the command line writes where no mask was edited.
#include <filesystem>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "tests/support/support.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

struct FileChoice {
  const char* fixture;
  int size;
  int colours;     // 24 = true colour
  bool imageList;  // the second 16-colour method
};

// The colour and mask (white = transparent) our own icon library draws from `path`.
struct IconPixels {
  Surface colour;
  Surface mask;
};

IconPixels DrawIcon(const std::string& path, int size) {
  cFileIcon file;
  EXPECT_TRUE(file.LoadIcon(path));
  IconPixels pixels{Surface(size, size), Surface(size, size)};
  file.DrawIconImage(pixels.colour, 1, 0);
  file.DrawIconImage(pixels.mask, 1, 1);
  return pixels;
}

bool Transparent(const IconPixels& icon, int x, int y) {
  return static_cast<Colour>(icon.mask.Point(x, y)) == RGB(255, 255, 255);
}

// Another reader sees the pixels our icon library draws, the transparent ones transparent.
void ExpectReadAlike(const char* reader, const RgbaImage& seen, const IconPixels& icon) {
  SCOPED_TRACE(reader);
  ASSERT_TRUE(seen.error.empty()) << seen.error;
  ASSERT_EQ(seen.width, icon.colour.Width());
  ASSERT_EQ(seen.height, icon.colour.Height());
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      const unsigned char* p = &seen.rgba[(static_cast<std::size_t>(y) * seen.width + x) * 4];
      ASSERT_EQ(p[3], Transparent(icon, x, y) ? 0 : 255) << "alpha at " << x << "," << y;
      if (p[3] != 0) {
        ASSERT_EQ(RGB(p[0], p[1], p[2]), static_cast<Colour>(icon.colour.Point(x, y)))
            << "colour at " << x << "," << y;
      }
    }
  }
}

}  // namespace

class ConversionRunTest : public WizardTest {
 protected:
  // Chooses size and colours on the settings page as a user does and goes on; returns the
  // picture it handed on, after checking it is the render the command line makes.
  Surface Settings(Form3& form3, const std::string& picture, const FileChoice& choice) {
    ClickOption(choice.size == 16   ? form3.Option1
                : choice.size == 32 ? form3.Option2
                                    : form3.Option3);
    ClickOption(choice.colours == 2     ? form3.Option9
                : choice.colours == 16  ? form3.Option4
                : choice.colours == 256 ? form3.Option5
                                        : form3.Option8);
    // 16 colours ask which method: No is the image list.
    if (choice.colours == 16) {
      dialogs->answers.push_back(choice.imageList ? MessageResult::No : MessageResult::Yes);
    }
    QTest::mouseClick(form3.Command4, Qt::LeftButton);
    EXPECT_EQ(State.IconSize, choice.size);
    EXPECT_EQ(State.UseImageListMethod, choice.imageList ? 1 : 0);
    const Surface* handed = State.OutputPicture.Bitmap();
    if (!handed) {
      ADD_FAILURE() << "the settings page handed on no picture";
      return {};
    }
    RenderRequest request;
    request.width = request.height = choice.size;
    const Surface rendered = RenderPictureFile(picture, request);
    EXPECT_EQ(std::vector<Colour>(handed->Pixels().begin(), handed->Pixels().end()),
              std::vector<Colour>(rendered.Pixels().begin(), rendered.Pixels().end()));
    return *handed;
  }

  static void ClickCell(MskColor& editor, int x, int y) {
    const auto& g = editor.Geometry();
    QTest::mouseClick(editor.Picture3, Qt::LeftButton, Qt::NoModifier,
                      QPoint(x * g.step + g.step / 2, y * g.step + g.step / 2));
  }
};

TEST_F(ConversionRunTest, ThreePicturesThroughEveryPageMakeIconsOthersReadAsRendered) {
  const FileChoice choices[] = {
      {"pictures/rose.jpg", 32, 24, false},
      {"metafiles/shapes.wmf", 48, 256, false},
      {"pictures/circle_transparent.gif", 16, 16, true},
  };
  QStringList sources;
  for (const FileChoice& c : choices) sources << QString::fromStdString(Fixture(c.fixture));
  const QString out = MakeFile(QStringLiteral("icons/"));

  Form1& form1 = Start();
  ListFiles(form1, sources);
  QTest::mouseClick(form1.Command4, Qt::LeftButton);

  std::vector<QString> written;
  std::vector<Surface> rendered;
  for (std::size_t i = 0; i < std::size(choices); ++i) {
    const FileChoice& c = choices[i];
    SCOPED_TRACE(c.fixture);
    Form3* form3 = Existing<Form3>();
    ASSERT_TRUE(form3 && form3->isVisible());
    rendered.push_back(Settings(*form3, sources[static_cast<int>(i)].toStdString(), c));
    Form5& form5 = *Existing<Form5>();
    ASSERT_TRUE(form5.isVisible());
    const std::size_t questions = dialogs->messages.size();  // the method question
    if (i == 0) {
      // The first icon goes elsewhere; the others follow it there under their own names.
      dialogs->paths.push_back(out + QStringLiteral("/rose.ico"));
      QTest::mouseClick(form5.Command1, Qt::LeftButton);
    }

    if (i != 1) {
      QTest::mouseClick(form5.Command2, Qt::LeftButton);
      MskColor& editor = *Existing<MskColor>();
      if (i == 0) {
        // Two pixels by hand, then every pixel of the colour at (5, 5).
        ClickCell(editor, 0, 0);
        ClickCell(editor, 31, 31);
        QTest::mouseClick(editor.Option1_1, Qt::LeftButton);
        ClickCell(editor, 5, 5);
      } else {
        QTest::mouseClick(editor.Option1_2, Qt::LeftButton);  // the corner's colour
      }
      QTest::mouseClick(editor.Command1, Qt::LeftButton);
      Flush();
      ASSERT_TRUE(form5.isEnabled());
    }
    written.push_back(form5.Text1->text());
    QTest::mouseClick(form5.Command4, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), questions) << dialogs->messages.back().prompt;
  }
  ASSERT_TRUE(Existing<Form7>() && Existing<Form7>()->isVisible());
  EXPECT_EQ(written, (std::vector<QString>{out + "/rose.ico", out + "/shapes.Ico",
                                           out + "/circle_transparent.Ico"}));

  for (std::size_t i = 0; i < std::size(choices); ++i) {
    const FileChoice& c = choices[i];
    SCOPED_TRACE(c.fixture);
    const std::string icon = QFile::encodeName(written[i]).toStdString();
    const IconPixels pixels = DrawIcon(icon, c.size);
    ExpectReadAlike("Pillow", ReadWithPillow(icon), pixels);
    ExpectReadAlike("ImageMagick", ReadWithImageMagick(icon), pixels);

    const Surface& source = rendered[i];
    const Colour marked0 = static_cast<Colour>(source.Point(5, 5));
    const Colour corner = static_cast<Colour>(source.Point(0, 0));
    int transparent = 0;
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        const auto was = static_cast<Colour>(source.Point(x, y));
        bool expected = was == kMaskColour;
        if (i == 0)
          expected = expected || was == marked0 || (x == 0 && y == 0) || (x == 31 && y == 31);
        if (i == 2) expected = expected || was == corner;
        ASSERT_EQ(Transparent(pixels, x, y), expected) << x << "," << y;
        transparent += expected;
        // True colour keeps every rendered pixel exactly.
        if (c.colours == 24 && !expected) {
          ASSERT_EQ(static_cast<Colour>(pixels.colour.Point(x, y)), was) << x << "," << y;
        }
      }
    }
    if (i != 1) {
      EXPECT_GT(transparent, 2);
    }
  }

  // Where no mask was edited, the wizard wrote what the command line writes.
  ScratchFolder scratch;
  const ProcessResult cli =
      RunProcess({BRX_CLI, "convert", "--wizard", Fixture(choices[1].fixture), "-o",
                  scratch / "shapes.ico", "--size", "48", "--colours", "256"});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(Contents(written[1]), Contents(QString::fromStdString(scratch / "shapes.ico")));
}
