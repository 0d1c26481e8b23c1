// LoadIconFromEXE over 16-bit NE programs and .icl icon libraries: the icon group comes back as
// the icon file it was made from, in every alignment, and every failure gives the same error as
// for a PE file.
#include "platform/module.h"
#include "tests/icon/icon_test_util.h"
#include "tests/support/ne_file.h"

namespace {

constexpr std::int32_t kCantFindResource = static_cast<std::int32_t>(0x8004041F);
constexpr std::int32_t kCantLoadResource = static_cast<std::int32_t>(0x80040420);
constexpr std::int32_t kBitmapBits = static_cast<std::int32_t>(0x80040421);

Bytes MineIcon() { return ReadFile(Fixture("executables/winemine_i386.group1.expected.ico")); }

// The icon as group 1 (images 1 up) and as group "MINE" (images 20 up), with an unrelated
// resource between.
std::vector<netest::Resource> Library(const Bytes& ico) {
  auto resources = netest::IconResources(ico, 1, 1);
  resources.push_back({6, 1, Bytes{'t', 'e', 'x', 't'}});
  for (auto& r : netest::IconResources(ico, "MINE", 20)) resources.push_back(r);
  return resources;
}

using icontest::ErrorOf;

TEST(LoadIconFromNE, GroupsReadBackAsTheIconTheyWereMadeFrom) {
  const Bytes ico = MineIcon();
  ASSERT_FALSE(ico.empty());
  ScratchFolder dir;
  // (At shift 0 places are 16-bit byte offsets: too small for this icon of 60 KB and more.)
  for (unsigned shift : {4u, 9u, 16u}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const std::string path = dir / "mine.icl";
    WriteFile(path, netest::MakeNe(Library(ico), shift));
    for (const auto& [id, name] : {std::pair{1, ""}, std::pair{0, "mine"}}) {
      cFileIcon icon;
      ASSERT_EQ(ErrorOf(icon, path, id, name), 0) << name;
      EXPECT_EQ(icon.IconFileBytes(), ico) << name;
    }
  }
}

TEST(LoadIconFromNE, FailuresGiveTheErrorsOfPEFiles) {
  const Bytes ico = MineIcon();
  ScratchFolder dir;
  struct Case {
    const char* what;
    std::function<void(std::vector<netest::Resource>&)> change;
    std::int32_t error;
  };
  const std::vector<Case> cases = {
      {"group missing", [](auto& r) { r.back().name = 2; }, kCantFindResource},
      {"an image missing", [](auto& r) { r[0].name = 99; }, kBitmapBits},
      // Shorter than its entry by a whole unit of 16 bytes: not padding.
      {"an image 16 bytes short", [](auto& r) { r[0].data.resize(r[0].data.size() - 16); },
       kBitmapBits},
      {"an image longer than its entry by a unit",
       [](auto& r) { r[0].data.resize(r[0].data.size() + 16); }, kBitmapBits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto resources = netest::IconResources(ico, 1, 1);
    c.change(resources);
    const std::string path = dir / "lib.icl";
    WriteFile(path, netest::MakeNe(resources, 4));
    cFileIcon icon;
    EXPECT_EQ(ErrorOf(icon, path, 1), c.error);
    EXPECT_EQ(icon.ImageCount(), 0);
  }
  // The group's bytes past the end of the file.
  Bytes cut = netest::MakeNe({{14, 1, Bytes(22, 0)}}, 4);
  cut.resize(cut.size() - 32);
  const std::string path = dir / "cut.icl";
  WriteFile(path, cut);
  cFileIcon icon;
  EXPECT_EQ(ErrorOf(icon, path, 1), kCantLoadResource);
}

}  // namespace
