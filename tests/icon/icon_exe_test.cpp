// LoadIconFromEXE: icon groups of executables, judged against the icons icoutils' wrestool
// extracts, and every way a group or file can fail leaving the object without images.
#include <cerrno>
#include <variant>

#include "platform/module.h"
#include "tests/support/pe_test_util.h"
#include "tests/icon/icon_test_util.h"

namespace {

using petest::OurLibraries;
using petest::ShellQuote;

constexpr std::int32_t kCantLoadLibrary = static_cast<std::int32_t>(0x8004041E);
constexpr std::int32_t kCantFindResource = static_cast<std::int32_t>(0x8004041F);
constexpr std::int32_t kCantLoadResource = static_cast<std::int32_t>(0x80040420);
constexpr std::int32_t kBitmapBits = static_cast<std::int32_t>(0x80040421);

using icontest::ErrorOf;

// What wrestool -x writes for the group: the icon file, then as many bytes again as the group
// resource holds (zeros, or whatever its buffer held), which are no part of the icon.
Bytes WrestoolIcon(const std::filesystem::path& file, const std::string& group) {
  // Both arguments are shell-quoted, so a path or group name with spaces or shell characters
  // reaches wrestool as one word. A nonzero exit status fails the test, but whatever output there
  // was is still returned for the size check.
  const auto out = petest::RunShell("wrestool -x --type=14 --name=" + ShellQuote(group) + " " +
                                    ShellQuote(file.string()));
  EXPECT_EQ(out.status, 0) << group;
  return Bytes(out.text.begin(), out.text.end());
}

void ExpectSameAsWrestool(const cFileIcon& icon, const std::filesystem::path& file,
                          const std::string& group) {
  const Bytes ours = icon.IconFileBytes();
  const Bytes theirs = WrestoolIcon(file, group);
  // The trailing bytes wrestool adds are the group resource itself: 6 bytes of header plus 14
  // bytes per image. For two images that is 6 + 28 = 34 bytes beyond our icon file.
  const std::size_t groupBytes = 6 + 14 * static_cast<std::size_t>(icon.ImageCount());
  // ASSERT rather than EXPECT, because std::equal below reads ours.size() bytes from theirs and
  // must not run past a shorter output.
  ASSERT_EQ(theirs.size(), ours.size() + groupBytes) << group;
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin())) << group;
}

TEST(LoadIconFromEXE, RealExecutablesGiveTheExpectedIcons) {
  struct Case {
    const char* exe;
    std::int32_t group;
    const char* expected;
  };
  // Each case pairs a shared fixture executable with a group number and a stored icon file that
  // the group must reproduce exactly.
  for (const auto& c : {Case{"hh_x86_64.exe", 101, "hh_x86_64.group101.expected.ico"},
                        Case{"winemine_i386.exe", 1, "winemine_i386.group1.expected.ico"}}) {
    SCOPED_TRACE(c.exe);
    const std::string exe = petest::SharedExecutable(c.exe).string();
    cFileIcon icon;
    ASSERT_TRUE(icon.LoadIconFromEXE(exe, c.group));
    EXPECT_EQ(icon.IconFileBytes(), petest::ReadAll(petest::SharedExecutable(c.expected)));
    // Filename reports the executable's path, and a load by number puts the number in the int32
    // alternative of ResourceID.
    EXPECT_EQ(icon.Filename(), exe);
    EXPECT_EQ(std::get<std::int32_t>(icon.ResourceID()), c.group);
    ExpectSameAsWrestool(icon, exe, std::to_string(c.group));
  }
}

TEST(LoadIconFromEXE, TwoImageGroupSavesAsAnIconFile) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    cFileIcon icon;
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 1));
    ASSERT_EQ(icon.ImageCount(), 2);
    // Offsets follow from packing the blocks behind the directory: 6 + 2 × 16 = 38 for the first,
    // and 38 + 296 = 334 for the second. 334 + 744 = 1078 is the saved file size checked below.
    EXPECT_EQ(icon.DirEntry(1).dwImageOffset, 38);
    EXPECT_EQ(icon.DirEntry(2).dwImageOffset, 334);
    EXPECT_EQ(icon.ImageSize(1), 296);
    EXPECT_EQ(icon.ImageSize(2), 744);
    EXPECT_EQ(icon.ImageWidth(1), 16);
    EXPECT_EQ(icon.ImageWidth(2), 32);
    EXPECT_EQ(std::get<std::int32_t>(icon.ResourceID()), 1);
    ScratchFolder dir;
    const std::string saved = (dir / "group1.ico").string();
    ASSERT_TRUE(icon.SaveIcon(saved));
    EXPECT_EQ(std::filesystem::file_size(saved), 1078u);
    cFileIcon again;
    // The saved file must pass the file check and reload to the same bytes, closing the round trip
    // from resource to file and back.
    EXPECT_TRUE(again.IsAnIconFile(saved));
    ASSERT_TRUE(again.LoadIcon(saved));
    EXPECT_EQ(again.IconFileBytes(), icon.IconFileBytes());
    ExpectSameAsWrestool(icon, file, "1");
  }
}

TEST(LoadIconFromEXE, NamedGroupsAndHighImageNumbersMatchWrestool) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    cFileIcon icon;
    // Stored as APPICON; names are compared without regard to case.
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 0, "AppIcon"));
    EXPECT_EQ(std::get<std::string>(icon.ResourceID()), "AppIcon");
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.ImageWidth(1), 32);  // the group's order, not the resources'
    ExpectSameAsWrestool(icon, file, "APPICON");
    // "#2" as a name is the number 2, whose images are resources 40000 and 65535.
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 0, "#2"));
    EXPECT_EQ(std::get<std::string>(icon.ResourceID()), "#2");
    ASSERT_EQ(icon.ImageCount(), 2);
    ExpectSameAsWrestool(icon, file, "2");
  }
}

TEST(LoadIconFromEXE, LanguagesNeutralFirstElseLowest) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    cFileIcon icon;
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 7));  // neutral, 1031, 1033
    EXPECT_EQ(icon.ImageCount(), 2);
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 8));  // 1031 (16x16), 1033 (32x32)
    // Group 8 has no neutral version, so the lowest language number, 1031, is chosen, and its only
    // image is the 16-pixel one.
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_EQ(icon.ImageWidth(1), 16);
    // The image too: resource 30 is 296 bytes in 1031 and 744 in 1033; the group says 296.
    ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 9));
    EXPECT_EQ(icon.ImageSize(1), 296);
  }
}

// Each case first loads group 1 successfully, so that a failing load is seen to clear images that
// were really there. keepsResourceId splits the cases: failures in finding a group, or a group
// without images, keep the requested id or name, while failures reading an image's bits reset
// ResourceID to monostate.
TEST(LoadIconFromEXE, FailuresLeaveNoImages) {
  struct Case {
    const char* what;
    std::int32_t id;
    const char* name;
    std::int32_t error;  // 0: returns false
    bool keepsResourceId;
  };
  const Case cases[] = {
      {"a group with no images", 3, "", 0, true},
      {"an image resource that does not exist", 4, "", kBitmapBits, false},
      {"an image one byte short", 5, "", kBitmapBits, false},
      {"a group shorter than its count", 6, "", kBitmapBits, false},
      {"no such group", 99, "", kCantFindResource, true},
      {"no such name", 0, "NoSuchIcon", kCantFindResource, true},
      {"neither number nor name", 0, "", kCantFindResource, true},
      {"a number beyond any group", 70000, "", kCantFindResource, true},
  };
  for (const auto& file : OurLibraries()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(file.filename().string() + ": " + c.what);
      cFileIcon icon;
      ASSERT_TRUE(icon.LoadIconFromEXE(file.string(), 1));  // something to lose
      if (c.error == 0) {
        EXPECT_FALSE(icon.LoadIconFromEXE(file.string(), c.id, c.name));
      } else {
        EXPECT_EQ(ErrorOf(icon, file.string(), c.id, c.name), c.error);
      }
      EXPECT_EQ(icon.ImageCount(), 0);
      // Image numbers start at 1, so with no images even the first is out of range.
      EXPECT_THROW(icon.DirEntry(1), ClassError);
      // The executable's path is kept as Filename whatever the failure.
      EXPECT_EQ(icon.Filename(), file.string());
      if (!c.keepsResourceId) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(icon.ResourceID()));
      } else if (c.id != 0) {
        EXPECT_EQ(std::get<std::int32_t>(icon.ResourceID()), c.id);
      } else {
        EXPECT_EQ(std::get<std::string>(icon.ResourceID()), c.name);
      }
      // With no images left, saving is refused rather than writing an empty icon.
      EXPECT_THROW(icon.SaveIcon((ScratchFolder() / "x.ico").string()), ClassError);
    }
  }
}

TEST(LoadIconFromEXE, FilesThatAreNoModuleCannotBeLoaded) {
  ScratchFolder dir;
  WriteFile(dir / "notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\n'});
  // A text file, a missing file, a folder and an empty path all fail the same way, and each is
  // still recorded as Filename, the empty one included.
  for (const auto& path : {(dir / "notes.txt").string(), (dir / "missing.dll").string(),
                           dir.Path().string(), std::string()}) {
    SCOPED_TRACE(path);
    cFileIcon object;
    EXPECT_EQ(ErrorOf(object, path, 1), kCantLoadLibrary);
    EXPECT_EQ(object.ImageCount(), 0);
    EXPECT_EQ(object.Filename(), path);
  }
  // A file that cannot be opened at all carries the system's reason too.
  try {
    cFileIcon object;
    object.LoadIconFromEXE((dir / "no such file.exe").string(), 1);
    ADD_FAILURE() << "a missing file loaded";
  } catch (const ClassError& e) {
    EXPECT_EQ(e.Number(), kCantLoadLibrary);
    EXPECT_EQ(e.SystemError(), ENOENT);
  }
  // The reason reaches a caller that asks for it.
  Module module;
  // Open fails on a text file, but the Module can still be passed on. The call fills why with the
  // reason, which names the missing "MZ" signature, before throwing.
  EXPECT_FALSE(module.Open((dir / "notes.txt").string()));
  cFileIcon object;
  std::string why;
  EXPECT_THROW(object.LoadIconFromEXE(module, 1, "", &why), ClassError);
  EXPECT_NE(why.find("MZ"), std::string::npos) << why;
}

TEST(LoadIconFromEXE, GroupBytesOutsideTheFileCannotBeLoaded) {
  using namespace petest;
  Tree tree(1);
  // A 34-byte group (the size of a two-image group) is placed at an address far outside the made
  // file. The language directory below maps language 0 to it, the name directory maps group 1 to
  // that, and the root maps type 14 to the names. Tree::kDir marks the entries that lead to a
  // subdirectory.
  const std::uint32_t entry = tree.Data(0x7FFF0000u, 34);
  const std::uint32_t languages = tree.Directory({{0, entry}});
  const std::uint32_t names = tree.Directory({{1, Tree::kDir | languages}});
  tree.Root({{14, Tree::kDir | names}});
  Module module;
  ASSERT_TRUE(module.OpenBytes(MakePe(true, tree.bytes()), "made.dll")) << module.Error();
  cFileIcon icon;
  try {
    // The group is found, so the error is kCantLoadResource and not kCantFindResource.
    icon.LoadIconFromEXE(module, 1, "");
    ADD_FAILURE() << "no error";
  } catch (const ClassError& e) {
    EXPECT_EQ(e.Number(), kCantLoadResource);
    EXPECT_EQ(e.Description(), "Can't load resource.");
  }
  EXPECT_EQ(icon.ImageCount(), 0);
}

// Truncated copies: a group either loads as in the whole file or fails with the class's error.
TEST(LoadIconFromEXE, TruncatedCopiesNeverGiveAWrongIcon) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    const Bytes whole = petest::ReadAll(file);
    Module full;
    ASSERT_TRUE(full.OpenBytes(whole));
    std::vector<Bytes> expected;
    // Every group-icon key of the whole file is loaded once by name. Groups that fail even in the
    // whole file get an empty expected value.
    const auto groups = full.Names(ResourceKey::Number(ResourceType::kGroupIcon));
    for (const auto& key : groups) {
      cFileIcon icon;
      try {
        icon.LoadIconFromEXE(full, 0, key.AsName());
      } catch (const ClassError&) {
      }
      expected.push_back(icon.ImageCount() > 0 ? icon.IconFileBytes() : Bytes{});
    }
    std::size_t loaded = 0;
    // Cuts grow by 7 bytes from an empty copy and stop before the full length. OpenBytes may fail
    // on a cut; such a module is still passed on, and loading from it must then raise one of the
    // class's errors.
    for (std::size_t length = 0; length < whole.size(); length += 7) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      Module module;
      module.OpenBytes(cut);
      for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::string name = groups[g].AsName();
        cFileIcon icon;
        try {
          // A false return, as for a group without images, counts neither as a load nor as a
          // failure.
          if (!icon.LoadIconFromEXE(module, 0, name)) continue;
        } catch (const ClassError& e) {
          // The four error numbers are consecutive, so this range admits exactly kCantLoadLibrary
          // through kBitmapBits.
          EXPECT_GE(e.Number(), kCantLoadLibrary);
          EXPECT_LE(e.Number(), kBitmapBits);
          EXPECT_EQ(icon.ImageCount(), 0);
          continue;
        }
        ++loaded;
        EXPECT_EQ(icon.IconFileBytes(), expected[g]) << "length " << length << " group " << name;
      }
    }
    // At least one cut must load some group, or the comparison above would never have run.
    EXPECT_GT(loaded, 0u);
  }
}

}  // namespace
