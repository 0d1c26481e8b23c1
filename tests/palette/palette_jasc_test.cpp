// JASC palette files: the exact bytes written, the reader's rules and its failures, the file
// errors, and saving that never loses the file it replaces.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "palette/cPalette.h"
#include "platform/error.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using Rgb = std::tuple<int, int, int>;

// Lists the palette as (red, green, blue) tuples for indexes 1..Count, so a whole palette can be
// compared with one EXPECT_EQ.
std::vector<Rgb> EntriesOf(const cPalette& p) {
  std::vector<Rgb> out;
  for (int i = 1; i <= p.Count(); ++i) out.emplace_back(p.Red(i), p.Green(i), p.Blue(i));
  return out;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  // Binary mode writes the bytes with no newline translation. trunc drops whatever the file held
  // before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// The error number of `call`, or nullopt when it raises nothing; checks the source on the way.
template <typename Call>
std::optional<int> ErrorOf(Call&& call) {
  try {
    call();
  } catch (const ClassError& e) {
    EXPECT_TRUE(e.Source().ends_with(".cPalette")) << e.Source();
    // A raised error must also carry the standard description for its number, not just the number.
    EXPECT_EQ(e.Description(), PlatformError::Description(e.Number()));
    return e.Number();
  }
  return std::nullopt;
}

// The system error code `call`'s error carries, or nullopt when it raises nothing.
template <typename Call>
std::optional<int> SystemErrorOf(Call&& call) {
  // Has no source check, so a test calls it as a second, separate call to read the system code
  // after ErrorOf has checked the number.
  try {
    call();
  } catch (const ClassError& e) {
    return e.SystemError();
  }
  return std::nullopt;
}

class JascFiles : public ::testing::Test {
 protected:
  // Names in the folder, so a test can see that no work file was left behind.
  std::vector<std::string> Listing() const { return scratch_.Names(); }
  const ScratchFolder scratch_;
  // Declared after scratch_ on purpose: members start in declaration order, and this one reads
  // scratch_.Path().
  const fs::path dir_ = scratch_.Path();
};

TEST_F(JascFiles, SavedBytesAreExact) {
  cPalette blackWhite;
  blackWhite.CreateBlackWhite();
  cPalette empty;
  cPalette odd;  // numbers of one, two and three digits, no leading zeros
  odd.AddColour(7, 10, 100);
  struct Case {
    const cPalette* palette;
    std::string bytes;
  };
  // The third case in readable form: header lines, a count of 1 and one entry. Lines are separated
  // by CRLF, with none after the last.
  const Case cases[] = {
      {&blackWhite, std::string("\x4A\x41\x53\x43\x0D\x0A\x30\x31\x30\x30\x0D\x0A\x32\x0D\x0A\x30"
                                "\x20\x30\x20\x30\x0D\x0A\x32\x35\x35\x20\x32\x35\x35\x20\x32\x35"
                                "\x35")},
      {&empty, std::string("\x4A\x41\x53\x43\x0D\x0A\x30\x31\x30\x30\x0D\x0A\x30")},
      {&odd, "JASC\r\n0100\r\n1\r\n7 10 100"},
  };
  // A hex escape in a literal swallows any hex digits that follow it, so these length checks catch
  // a literal that does not hold the intended bytes.
  ASSERT_EQ(cases[0].bytes.size(), 33u);
  ASSERT_EQ(cases[1].bytes.size(), 13u);
  for (const Case& c : cases) {
    const fs::path file = dir_ / "out.pal";
    // Every case saves to the same path, so each save also replaces the previous case's file. The
    // saved bytes and JASCText() must match.
    EXPECT_TRUE(c.palette->SaveToJASCFile(file.string()));
    EXPECT_EQ(ReadText(file), c.bytes);
    EXPECT_EQ(c.palette->JASCText(), c.bytes);
  }
  // Only the saved file may remain; a leftover work file from replacing it would show up here.
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.pal"});
}

TEST_F(JascFiles, HalftoneRoundTrip) {
  cPalette halftone;
  halftone.CreateHalftone();
  const fs::path file = dir_ / "halftone.pal";
  // Replacing a longer file leaves nothing of it behind.
  WriteAll(file, std::string(10000, 'x'));
  ASSERT_TRUE(halftone.SaveToJASCFile(file.string()));

  const std::string text = ReadText(file);
  std::vector<std::string> lines;
  // Splits on CRLF. The last piece has no terminator, so substr with npos takes the rest of the
  // text.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // 3 header lines plus 256 entries gives 259.
  ASSERT_EQ(lines.size(), 259u);
  EXPECT_EQ(lines[0], "JASC");
  EXPECT_EQ(lines[1], "0100");
  EXPECT_EQ(lines[2], "256");
  EXPECT_EQ(lines[3 + 8], "51 0 0");
  EXPECT_EQ(lines[258], "0 0 0");
  // The last five bytes are the final "0 0 0", so no line break follows the last entry.
  EXPECT_EQ(text.find('\n', text.size() - 5), std::string::npos);

  cPalette loaded;
  loaded.CreateSixteenColour();  // replaced by the file's entries
  ASSERT_TRUE(loaded.LoadFromJASCFile(file.string()));
  EXPECT_EQ(EntriesOf(loaded), EntriesOf(halftone));
}

TEST_F(JascFiles, ReaderRulesAndWhatStaysAfterAFailure) {
  struct Case {
    const char* name;
    std::string bytes;
    // nullopt means the load succeeded. Otherwise it is the error number raised: 6 for a value out
    // of range, 13 for text that is not a number.
    std::optional<int> error;
    std::vector<Rgb> entries;
  };
  // Lines are split on CRLF and items on single spaces. A line with exactly three items becomes an
  // entry; any other line is skipped, header and count included. An entry is added before its
  // bytes are read, so a bad item stops the load and keeps the bytes read so far. For example, "12
  // abc 7" leaves (12, 0, 0) and "1 1 1" is never read. LF-only text is one line: "1 2\n3 4"
  // splits into "1", "2\n3" and "4".
  const Case cases[] = {
      {"well formed",
       "JASC\r\n0100\r\n2\r\n0 0 0\r\n255 255 255",
       {},
       {{0, 0, 0}, {255, 255, 255}}},
      {"empty file", "", {}, {}},
      {"LF-only lines form one line", "JASC\n0100\n2\n0 0 0\n255 255 255", {}, {}},
      {"LF-only text that happens to hold three items", "1 2\n3 4", 13, {{1, 0, 0}}},
      {"trailing space, double space, tabs are skipped",
       "1 2 3 \r\n1  2 3\r\n1\t2\t3\r\n4 5 6",
       {},
       {{4, 5, 6}}},
      {"header and count are not checked",
       "RIFF\r\n9\r\n5\r\n1 2 3\r\n\r\n4 5 6\r\n",
       {},
       {{1, 2, 3}, {4, 5, 6}}},
      {"fractions round half to even", "1.5 2.5 3\r\n0.5 254.5 +7", {}, {{2, 2, 3}, {0, 254, 7}}},
      {"overflow after red and green", "9 9 9\r\n0 0 300\r\n7 7 7", 6, {{9, 9, 9}, {0, 0, 0}}},
      {"overflow keeps the bytes before it",
       "5 6 7\r\n1 2 256\r\n7 7 7",
       6,
       {{5, 6, 7}, {1, 2, 0}}},
      {"not a number in the middle", "12 abc 7\r\n1 1 1", 13, {{12, 0, 0}}},
      {"an empty item between two spaces", "1  2", 13, {{1, 0, 0}}},
      {"a lone CR is part of the item", "1 2 3\r\r\n", 13, {{1, 2, 0}}},
      {"negative", "-1 0 0", 6, {{0, 0, 0}}},
      {"comma decimal is not a number", "1,5 0 0", 13, {{0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "in.pal";
    WriteAll(file, c.bytes);
    cPalette p;
    p.CreateHalftone();  // emptied first, whatever follows
    bool result = false;
    // result is assigned only when the load returns normally, so it is checked only when no error
    // is expected.
    EXPECT_EQ(ErrorOf([&] { result = p.LoadFromJASCFile(file.string()); }), c.error);
    if (!c.error) {
      EXPECT_TRUE(result);
    }
    EXPECT_EQ(EntriesOf(p), c.entries);
    // The reserved byte is 0 in every entry, after failures as well.
    for (const PaletteEntry& e : p.Entries()) EXPECT_EQ(e.reserved, 0);
  }
}

TEST(JascItems, ByteConversion) {
  struct Case {
    const char* item;
    int expected;  // the byte, or -6 / -13 for the error
  };
  // An item is an optional sign, digits and at most one point, rounded half to even and then
  // range-checked 0..255. So -0.5 gives 0 but -0.6 rounds to -1 and fails with 6. Every digit
  // counts: a double would hold 2.50000000000000000001 as exactly 2.5, which would round to 2, yet
  // 3 is expected. A very long number is a range error, not a format error.
  const Case cases[] = {
      {"0", 0},
      {"255", 255},
      {"+7", 7},
      {"0007", 7},
      {"000000000000000000000123", 123},
      {"-0", 0},
      {"-0.4", 0},
      {"-0.5", 0},
      {"0.5", 0},
      {".5", 0},
      {"5.", 5},
      {"1.5", 2},
      {"2.5", 2},
      {"2.50000000000000000001", 3},
      {"2.49999999999999999999", 2},
      {"254.5", 254},
      {"255.49", 255},
      {"256", -6},
      {"255.5", -6},
      {"-1", -6},
      {"-0.6", -6},
      {"1000", -6},
      {"99999999999999999999999999", -6},
      {"", -13},
      {"-", -13},
      {".", -13},
      {"+.", -13},
      {"abc", -13},
      {"1,5", -13},
      {"1e2", -13},
      {"0x10", -13},
      {"\t5", -13},
      {"5\t", -13},
      {"5\r", -13},
      {"1.2.3", -13},
      {"12abc", -13},
      {"--1", -13},
      {"\xEF\xBC\x95", -13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("item '") + c.item + "'");
    int got = 0;
    // Errors are stored negated, so one int can hold either the byte or the error for a single
    // comparison.
    if (auto error = ErrorOf([&] { got = cPalette::JASCItemToByte(c.item); })) got = -*error;
    EXPECT_EQ(got, c.expected);
  }
}

// A decimal comma and digit grouping in the user's locale change neither reading nor writing.
TEST_F(JascFiles, IndependentOfTheUsersLocale) {
  // A numpunct facet with a decimal comma and a point grouping every three digits. Under it, 1234
  // would print as 1.234.
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previousGlobal =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a string because the pointer setlocale returns can be overwritten by the next
  // setlocale call.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  // A comma-decimal C locale too, where the system has one.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }

  const fs::path file = dir_ / "locale.pal";
  WriteAll(file, "1.5 2.5 3\r\n1,5 2 3");
  cPalette p;
  // "1.5 2.5 3" gives (2, 2, 3). Then "1,5" fails as red with 13, leaving the second entry as (0,
  // 0, 0).
  EXPECT_EQ(ErrorOf([&] { p.LoadFromJASCFile(file.string()); }), 13);
  EXPECT_EQ(EntriesOf(p), (std::vector<Rgb>{{2, 2, 3}, {0, 0, 0}}));

  cPalette big;
  // 1234 entries make the count line "1234", with no grouping. The cast wraps blue, so entry 257
  // holds 0 again.
  for (int i = 0; i < 1234; ++i) big.AddColour(255, 0, static_cast<std::uint8_t>(i));
  ASSERT_TRUE(big.SaveToJASCFile(file.string()));
  const std::string text = ReadText(file);

  // Both locales are restored, the C one first, in reverse order of change.
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previousGlobal);

  const std::string start = "JASC\r\n0100\r\n1234\r\n255 0 0\r\n255 0 1\r\n";
  EXPECT_EQ(text.substr(0, start.size()), start);
}

TEST_F(JascFiles, FileErrors) {
  fs::create_directory(dir_ / "folder");
  WriteAll(dir_ / "plain", "1 2 3");
  WriteAll(dir_ / "readonly.pal", "JASC-PAL");
  fs::permissions(dir_ / "readonly.pal", fs::perms::owner_read | fs::perms::group_read);
  // Each error also carries the system's own error code of the call that failed.
  struct Case {
    const char* name;
    fs::path path;
    int error;
    int systemError;
  };
  const Case loads[] = {
      {"missing file", dir_ / "missing.pal", PlatformError::kFileNotFound, ENOENT},
      {"missing folder", dir_ / "nofolder" / "x.pal", PlatformError::kPathNotFound, ENOENT},
      {"a file used as a folder", dir_ / "plain" / "x.pal", PlatformError::kPathNotFound,
       ENOTDIR},
      {"a folder", dir_ / "folder", PlatformError::kPathFileAccessError, EISDIR},
  };
  for (const Case& c : loads) {
    SCOPED_TRACE(c.name);
    cPalette p;
    p.CreateHalftone();
    // Every failed load still empties the palette, which held the 256 halftone entries before.
    EXPECT_EQ(ErrorOf([&] { p.LoadFromJASCFile(c.path.string()); }), c.error);
    EXPECT_EQ(p.Count(), 0);
    // A second load of the same path, made only to read the system error code.
    EXPECT_EQ(SystemErrorOf([&] { p.LoadFromJASCFile(c.path.string()); }), c.systemError);
  }

  const Case saves[] = {
      {"missing folder", dir_ / "nofolder" / "x.pal", PlatformError::kPathNotFound, ENOENT},
      {"a file used as a folder", dir_ / "plain" / "x.pal", PlatformError::kPathNotFound,
       ENOTDIR},
      {"a folder", dir_ / "folder", PlatformError::kPathFileAccessError, EISDIR},
      {"a read-only file", dir_ / "readonly.pal", PlatformError::kPermissionDenied, EACCES},
  };
  cPalette sixteen;
  sixteen.CreateSixteenColour();
  for (const Case& c : saves) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { sixteen.SaveToJASCFile(c.path.string()); }), c.error);
    // A failed save leaves the palette's entries as they were.
    EXPECT_EQ(sixteen.Count(), 16);
    EXPECT_EQ(SystemErrorOf([&] { sixteen.SaveToJASCFile(c.path.string()); }), c.systemError);
  }
  // None of the failed saves altered the objects they were aimed at, and none left a work file
  // behind.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(ReadText(dir_ / "plain"), "1 2 3");
  EXPECT_EQ(ReadText(dir_ / "readonly.pal"), "JASC-PAL");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"folder", "plain", "readonly.pal"}));
}

// A write that fails part-way (here: the file-size limit) leaves the earlier file as it was and
// no work file beside it.
TEST_F(JascFiles, FailedSaveKeepsTheOldFile) {
  const fs::path file = dir_ / "keep.pal";
  cPalette blackWhite;
  blackWhite.CreateBlackWhite();
  ASSERT_TRUE(blackWhite.SaveToJASCFile(file.string()));
  const std::string old = ReadText(file);
  // The first save is the two-entry palette's 33 bytes.
  ASSERT_EQ(old.size(), 33u);

  cPalette halftone;
  halftone.CreateHalftone();
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
  // stopping the process.
  auto* previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // 100 bytes is far below the halftone file's 259 lines, so the save fails part-way through its
  // write.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = ErrorOf([&] { halftone.SaveToJASCFile(file.string()); });
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(error, PlatformError::kDeviceIOError);
  // The replaced file keeps its 33 old bytes, no work file remains, and the palette still holds
  // its 256 entries.
  EXPECT_EQ(ReadText(file), old);
  EXPECT_EQ(Listing(), std::vector<std::string>{"keep.pal"});
  EXPECT_EQ(halftone.Count(), 256);
}

}  // namespace
