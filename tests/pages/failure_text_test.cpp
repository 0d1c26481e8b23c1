// Why a file could not be loaded or saved, said in the window's language: no English inside the
// Chinese window, no Chinese inside the English one.
#include "pages/failure_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "pages/language.h"
#include "wizard_fixture.h"

namespace {

using namespace BuildandEnd;

// The English words in `text`, less the format names a Chinese sentence writes as they are.
QStringList EnglishWords(const QString& text) {
  static const QStringList formats = {"BMP", "DIB", "JPEG", "GIF", "PNG", "WMF", "EMF", "ICO"};
  QStringList words;
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString found = it.next().captured();
    if (!formats.contains(found)) words << found;
  }
  return words;
}

// Every kind's sentence in `language`, with values that fill each of its blanks.
std::vector<std::pair<PictureFailureKind, QString>> EveryKindsSentence() {
  std::vector<std::pair<PictureFailureKind, QString>> sentences;
  // IconNotMade is the last kind.
  for (int k = 0; k <= static_cast<int>(PictureFailureKind::IconNotMade); ++k) {
    PictureFailure reason;
    reason.kind = static_cast<PictureFailureKind>(k);
    reason.width = 20000;
    reason.height = 10001;
    reason.limit = 200'000'000;
    reason.frame = 3;
    reason.format = "PNG";
    reason.systemError = EACCES;
    sentences.emplace_back(reason.kind, FailureText::OfPicture(reason));
  }
  return sentences;
}

using FailureTextTest = AnyLanguageTest;

TEST_F(FailureTextTest, EveryKindHasASentenceOfItsOwnInBothLanguages) {
  const int common[] = {ENOENT, EACCES, EPERM, EISDIR, ENOSPC, EROFS};
  for (const UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
    ASSERT_TRUE(SetUiLanguage(language));
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    const auto sentences = EveryKindsSentence();
    const QString unspecified = sentences.front().second;
    EXPECT_FALSE(unspecified.isEmpty());
    for (std::size_t k = 1; k < sentences.size(); ++k) {
      const QString& text = sentences[k].second;
      SCOPED_TRACE(k);
      EXPECT_NE(text, unspecified) << "a kind without a sentence of its own";
      EXPECT_FALSE(text.contains('%')) << text;
      if (chinese) {
        EXPECT_TRUE(HasChinese(text)) << text;
        EXPECT_EQ(EnglishWords(text), QStringList()) << text;
      } else {
        EXPECT_FALSE(HasChinese(text)) << text;
        EXPECT_FALSE(text.isEmpty());
      }
    }
    for (const int error : common) {
      const QString text = FailureText::OfSystemError(error);
      EXPECT_EQ(HasChinese(text), chinese) << text;
      EXPECT_FALSE(text.isEmpty());
      if (chinese) {
        EXPECT_EQ(EnglishWords(text), QStringList()) << text;
      }
    }
  }
  // The rare ones as the system words them.
  EXPECT_EQ(FailureText::OfSystemError(ENXIO), QString::fromLocal8Bit(std::strerror(ENXIO)));
}

// A file the superuser cannot read either: a write-only attribute of the kernel's.
QString UnreadableForEveryone() {
  for (const char* candidate : {"/sys/bus/pci/rescan", "/sys/bus/platform/drivers_probe"}) {
    const int fd = ::open(candidate, O_RDONLY);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EACCES) {
      return QString::fromLatin1(candidate);
    }
  }
  return {};
}

// A failed load or save, with the reason the window must give in each language.
struct Failure {
  const char* name;
  const char* chinese;
  const char* english;
};

class FailureInTheWindowTest : public FailureTextTest,
                               public ::testing::WithParamInterface<std::tuple<Failure, bool>> {
 protected:
  // Makes `source` the case's failure once it is listed; false when this system cannot.
  bool Spoil(const std::string& name, const QString& source) {
    if (name == "Missing") return QFile::remove(source);
    if (name == "Folder") return QFile::remove(source) && QDir().mkdir(source);
    if (name == "Unreadable") {
      if (::geteuid() != 0) return ::chmod(QFile::encodeName(source).constData(), 0) == 0;
      const QString locked = UnreadableForEveryone();
      return !locked.isEmpty() && QFile::remove(source) && QFile::link(locked, source);
    }
    if (name == "TextNamedPng") {
      WriteContents(source, "This is a note, not a picture.\n");
    } else if (name == "TruncatedPng") {
      QImage noise(200, 200, QImage::Format_RGB32);
      for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
          noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
      noise.save(source, "PNG");
      QFile file(source);
      return file.resize(file.size() / 2);
    } else if (name == "Over200Megapixels") {
      // The signature and a header of 20000 x 10001 pixels: the size alone refuses it.
      QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
      png += QByteArray("\0\0\x4e\x20\0\0\x27\x11\x08\x02\0\0\0\0\0\0\0", 17);
      WriteContents(source, png);
    }
    return true;
  }

  static void WriteContents(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // A folder this process may not make files in: a read-only one of our own, or, for the
  // superuser, one the system keeps to itself.
  QString UnwritableFolder() {
    if (::geteuid() == 0) return QStringLiteral("/sys");
    const QString folder = MakeFile(QStringLiteral("read-only/"));
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    return folder;
  }
};

TEST_P(FailureInTheWindowTest, TheReasonIsInTheWindowsLanguage) {
  const auto& [failure, english] = GetParam();
  const std::string name = failure.name;
  ASSERT_TRUE(SetUiLanguage(english ? UiLanguage::English : UiLanguage::Chinese));
  const bool save = name.starts_with("SaveInto");
  const QString source = MakePicture(save ? "good.png" : "picture.png");
  Form1& form1 = Start();
  ListFiles(form1, {source});
  if (!save && !Spoil(name, source)) GTEST_SKIP() << "this system cannot make that failure";
  dialogs->answers.push_back(MessageResult::No);
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  Form3& form3 = *Existing<Form3>();
  QString path = source;
  if (save) {
    QTest::mouseClick(form3.Command4, Qt::LeftButton);
    Form5& form5 = *Existing<Form5>();
    ASSERT_TRUE(form5.isVisible());
    if (name == "SaveIntoReadOnlyFolderAsBmp") ClickOption(form5.Option2);
    path = UnwritableFolder() + (name.ends_with("Bmp") ? "/good.bmp" : "/good.ico");
    dialogs->paths.push_back(path);
    QTest::mouseClick(form5.Command1, Qt::LeftButton);
    QTest::mouseClick(form5.Command4, Qt::LeftButton);
  }
  // A file that claims a large size is tried off the window's thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs->messages.empty(); }, 20000));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  const QString prompt = dialogs->messages.front().prompt;
  EXPECT_TRUE(prompt.contains(QString::fromUtf8(english ? failure.english : failure.chinese)))
      << prompt;
  if (english) {
    EXPECT_FALSE(HasChinese(prompt)) << prompt;
    EXPECT_FALSE(HasChinese(dialogs->messages.front().title));
  } else {
    EXPECT_EQ(EnglishWords(QString(prompt).remove(path)), QStringList()) << prompt;
  }
  if (save) {
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is written where it may not be";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureInTheWindowTest,
    ::testing::Combine(
        ::testing::Values(
            Failure{"Missing", "文件不存在。", "The file does not exist."},
            Failure{"Folder", "这是一个文件夹，不是文件。", "It is a folder, not a file."},
            Failure{"Unreadable", "无法打开文件（没有访问权限）。",
                    "The file cannot be opened (permission denied)."},
            Failure{"TextNamedPng", "这不是能读取的图片格式", "It is not a picture in a format"},
            Failure{"TruncatedPng", "这个 PNG 文件的数据无法解码，文件可能已损坏。",
                    "Its PNG data cannot be decoded; the file may be damaged."},
            Failure{"Over200Megapixels",
                    "图片大小为 20000 × 10001 像素，超过了图片最多可有的 200 百万像素。",
                    "It measures 20000 × 10001 pixels, more than the 200 megapixels"},
            Failure{"SaveIntoReadOnlyFolder", "无法写入图标文件（没有访问权限）。",
                    "The icon file could not be written (permission denied)."},
            Failure{"SaveIntoReadOnlyFolderAsBmp", "无法写入文件（没有访问权限）。",
                    "The file could not be written (permission denied)."}),
        ::testing::Bool()),
    [](const auto& param) {
      return std::string(std::get<0>(param.param).name) +
             (std::get<1>(param.param) ? "_English" : "_Chinese");
    });

}  // namespace
