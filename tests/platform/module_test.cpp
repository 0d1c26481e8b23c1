// Module: resources of PE32 and PE32+ files found and read as icoutils' wrestool reads them, and
// damaged or hostile files refused without a read outside the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>

#include "platform/module.h"
#include "tests/platform/module_test_util.h"
#include "tests/support/pe_test_util.h"

namespace {

using namespace petest;

// Resource types given by number, as Find, Names and wrestool's --type take them.
const ResourceKey kIcon = ResourceKey::Number(ResourceType::kIcon);
const ResourceKey kGroup = ResourceKey::Number(ResourceType::kGroupIcon);

// The project's own libraries plus two shared executables, named for x86_64 and i386, so each test
// runs on every file kind the loop is given.
std::vector<std::filesystem::path> AllExecutables() {
  auto files = OurLibraries();
  files.push_back(SharedExecutable("hh_x86_64.exe"));
  files.push_back(SharedExecutable("winemine_i386.exe"));
  return files;
}

// One line of wrestool's listing; language stays 0 if the line never sets it.
struct Listed {
  std::string name;
  std::uint32_t language = 0;
};
// wrestool -l for one type: each resource's name and language, in its order.
std::vector<Listed> WrestoolList(const std::filesystem::path& file, int type) {
  // Lists only resources of the given numeric type, with the path quoted for the shell.
  const Output out =
      RunShell("wrestool -l --type=" + std::to_string(type) + " " + ShellQuote(file.string()));
  EXPECT_EQ(out.status, 0) << file;
  std::vector<Listed> listed;
  // The name may be in single quotes and ends at a quote or space; the language is decimal. For
  // example "--name='APPICON' --language=1033" gives APPICON and 1033. Lines without both parts
  // are skipped.
  const std::regex line(R"(--name='?([^' ]*)'? --language=(\d+))");
  std::istringstream lines(out.text);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (std::regex_search(text, m, line)) {
      listed.push_back({m[1], static_cast<std::uint32_t>(std::stoul(m[2]))});
    }
  }
  return listed;
}

// Turns keys into their text form so they compare with the names wrestool prints.
std::vector<std::string> Strings(const std::vector<ResourceKey>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.ToString());
  return out;
}

// Gives empty bytes when the resource is not found or cannot be loaded, so a caller's size check
// fails instead of dereferencing nothing.
Bytes LoadOrEmpty(const Module& module, const ResourceKey& type, const ResourceKey& name) {
  const auto where = module.Find(type, name);
  if (!where) return {};
  const auto bytes = module.Load(*where);
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

// The names of every group icon, compared in order with wrestool's listing of type 14.
TEST(Module, NamesEveryGroupWrestoolNamesInTheSameOrder) {
  for (const auto& file : AllExecutables()) {
    SCOPED_TRACE(file.filename().string());
    Module module;
    ASSERT_TRUE(module.Open(file.string())) << module.Error();
    std::vector<std::string> expected;
    for (const auto& l : WrestoolList(file, ResourceType::kGroupIcon)) {
      // wrestool names a group once for each language; we name it once.
      if (expected.empty() || expected.back() != l.name) expected.push_back(l.name);
    }
    // Without this an empty listing would match a module that names nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Strings(module.Names(kGroup)), expected);
  }
}

// For each icon and group resource the module names, the bytes Load returns must equal wrestool's
// raw extraction of the same type, name and language. The language is the one Find chose, so this
// also checks that choice.
TEST(Module, ResourceBytesAreWhatWrestoolExtracts) {
  for (const auto& file : AllExecutables()) {
    SCOPED_TRACE(file.filename().string());
    Module module;
    ASSERT_TRUE(module.Open(file.string())) << module.Error();
    for (const auto& type : {kIcon, kGroup}) {
      for (const auto& name : module.Names(type)) {
        SCOPED_TRACE(name.ToString());
        const auto where = module.Find(type, name);
        ASSERT_TRUE(where);
        const auto bytes = module.Load(*where);
        ASSERT_TRUE(bytes);
        // Numbers go to the shell as they are; text names are quoted in case they hold characters
        // the shell would act on.
        const std::string quotedName =
            name.isNumber ? name.ToString() : ShellQuote(name.ToString());
        const Output raw = RunShell("wrestool -x --raw --type=" + type.ToString() + " --name=" +
                               quotedName + " --language=" + std::to_string(where->language) +
                               " " + ShellQuote(file.string()));
        ASSERT_EQ(raw.status, 0);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), raw.text);
      }
    }
  }
}

// Names are parsed as a caller writes them: "#" followed by decimal digits is a number, anything
// else is text. Text matches regardless of case, since "appicon" finds APPICON. A number too large
// for any stored id, as with "#70000", finds nothing. When nothing is found, Find must leave a
// reason in why.
TEST(Module, FindsNamesAsTheResourceCallsTakeThem) {
  struct Case {
    ResourceKey type;
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {kGroup, "#1", true},        {kGroup, "#001", true},  // a decimal number
      {kGroup, "AppIcon", true},   {kGroup, "appicon", true},  // stored as APPICON
      {kGroup, "APPICON", true},   {kGroup, "AppIcon2", false},
      {kGroup, "1", false},        // a text "1", not the number
      {kGroup, "#", false},        {kGroup, "#1x", false},
      {kGroup, "", false},         {kGroup, "#70000", false},  // beyond any number stored
      {kIcon, "#40000", true},     {kIcon, "#65535", true},  // above 32767
      {kIcon, "#99", false},       {ResourceKey::Number(2), "#1", false},
      {ResourceKey::Parse("ICON"), "#1", false},  // a type named by text is another type
  };
  for (const auto& file : OurLibraries()) {
    Module module;
    ASSERT_TRUE(module.Open(file.string())) << module.Error();
    for (const auto& c : cases) {
      SCOPED_TRACE(file.filename().string() + " " + c.type.ToString() + " '" + c.name + "'");
      std::string why;
      const auto where = module.Find(c.type, ResourceKey::Parse(c.name), &why);
      EXPECT_EQ(where.has_value(), c.found);
      if (!c.found) {
        EXPECT_FALSE(why.empty());
      }
    }
  }
}

// With no language given, Find takes language 0 when present, else the lowest id: group 7 has 0,
// 1031 and 1033 and gives 0, while group 8 has only 1031 and 1033 and gives 1031.
TEST(Module, TakesTheNeutralLanguageElseTheLowest) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    Module module;
    ASSERT_TRUE(module.Open(file.string())) << module.Error();
    const std::map<std::uint32_t, std::pair<ResourceKey, std::uint32_t>> cases = {
        {7, {kGroup, 0}},      // neutral, 1031, 1033
        {8, {kGroup, 1031}},   // 1031, 1033
        {30, {kIcon, 1031}},   // 1031, 1033
    };
    for (const auto& [id, expected] : cases) {
      const auto where = module.Find(expected.first, ResourceKey::Number(id));
      ASSERT_TRUE(where) << id;
      EXPECT_EQ(where->language, expected.second) << id;
    }
    // The neutral group 7 lists two images; the others one each.
    EXPECT_EQ(LoadOrEmpty(module, kGroup, ResourceKey::Number(7)).size(), 6u + 2 * 14);
  }
}

TEST(Module, RefusesWhatIsNoExecutable) {
  // The folder is named by process id, so test runs in separate processes use separate folders.
  const std::string folder = std::filesystem::temp_directory_path() / ("brx_module_" +
                                                                        std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const Bytes text{'h', 'e', 'l', 'l', 'o', '\n'};
  // A path that does not exist, a folder, an empty file, a text file and a device that reads
  // endless zeros: none of them has an executable's headers.
  for (const std::string& path : {folder + "/missing.dll", folder, write("empty.dll", {}),
                                  write("text.dll", text), std::string("/dev/zero")}) {
    Module module;
    EXPECT_FALSE(module.Open(path)) << path;
    EXPECT_FALSE(module.Error().empty()) << path;
    // A failed Open leaves the module closed, and Find on it returns nothing.
    EXPECT_FALSE(module.IsOpen());
    EXPECT_FALSE(module.Find(kGroup, ResourceKey::Number(1)));
  }
  std::filesystem::remove_all(folder);
}

TEST(Module, RefusesDamagedHeaders) {
  // An empty resource tree, enough for a well-formed file whose headers alone are then damaged.
  Tree tree(0);
  tree.Root({});
  for (bool plus : {false, true}) {
    const Bytes good = MakePe(plus, tree.bytes());
    {
      Module module;
      ASSERT_TRUE(module.OpenBytes(good)) << module.Error();
    }
    // The data directories begin 96 bytes into a PE32 optional header and 112 into a PE32+ one.
    // Entries are 8 bytes, so the resource directory, entry 2, has its address at +16.
    const std::size_t directories = PeLayout::kOptional + (plus ? 112 : 96);
    struct Damage {
      const char* what;
      std::size_t at;
      std::uint32_t value;
      int width;
    };
    const Damage damages[] = {
        {"no MZ", 0, 0x5A4E, 2},
        {"PE header beyond the file", 0x3C, 0xFFFFFFF0u, 4},
        {"PE header at the file's end", 0x3C, static_cast<std::uint32_t>(good.size() - 2), 4},
        {"no PE signature", PeLayout::kPeHeader, 0x00004551, 4},
        {"unknown optional header", PeLayout::kOptional, 0x107, 2},
        {"optional header cut before its directories", PeLayout::kOptionalSize, 80, 2},
        {"optional header longer than the file", PeLayout::kOptionalSize, 0xFFFF, 2},
        {"section table past the end", PeLayout::kSectionCount, 0xFFFF, 2},
        {"resource directory in no section", directories + 16, 0x9000, 4},
    };
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(plus ? "PE32+ " : "PE32 ") + d.what);
      Bytes bad = good;
      (d.width == 2 ? Put16 : Put32)(bad, d.at, d.value);
      Module module;
      EXPECT_FALSE(module.OpenBytes(bad));
      EXPECT_FALSE(module.Error().empty());
    }
    // A file without a resource directory opens and has no resources.
    Bytes none = good;
    // The 4 bytes before the directories hold their count; a count of 2 leaves out entry 2, the
    // resources.
    Put32(none, directories - 4, 2);  // only two data directories, before the resources'
    Module module;
    ASSERT_TRUE(module.OpenBytes(none)) << module.Error();
    EXPECT_TRUE(module.Names(kGroup).empty());
  }
}

// A section table whose addresses, sizes and offsets sit at the top of 32 bits, where their sums
// leave it: the resources are refused with one reason, never read from a wrapped-round place.
TEST(Module, SectionFieldsChosenToOverflowAreRefused) {
  Tree tree(0);
  tree.Root({});
  for (bool plus : {false, true}) {
    const Bytes good = MakePe(plus, tree.bytes());
    const std::size_t directories = PeLayout::kOptional + (plus ? 112 : 96);
    const std::size_t section = PeLayout::kOptional + (plus ? 240 : 224);
    struct Field {
      std::size_t at;
      std::uint32_t value;
    };
    const struct {
      const char* what;
      std::vector<Field> fields;
    } cases[] = {
        {"data at 4 GB", {{section + 20, 0xFFFFFFFFu}}},
        {"data of 4 GB at 4 GB", {{section + 16, 0xFFFFFFFFu}, {section + 20, 0xFFFFFFFFu}}},
        {"a section at the top of the address space, 4 GB long at 4 GB",
         {{section + 12, 0xFFFFFF00u},
          {section + 16, 0xFFFFFFFFu},
          {section + 20, 0xFFFFFF00u},
          {directories + 16, 0xFFFFFFF0u}}},
        {"the resource directory at the last address, of the last byte",
         {{section + 12, 0xFFFFFFFFu},
          {section + 16, 0xFFFFFFFFu},
          {section + 20, 0xFFFFFFFFu},
          {directories + 16, 0xFFFFFFFFu}}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(plus ? "PE32+ " : "PE32 ") + c.what);
      Bytes bad = good;
      for (const Field& f : c.fields) Put32(bad, f.at, f.value);
      Module module;
      EXPECT_FALSE(module.OpenBytes(bad));
      EXPECT_FALSE(module.Error().empty());
    }
  }
}

// A small tree: group 1 (type 14, language 0) whose data entry names `data` where it is stored,
// or the address and size given.
Bytes OneGroup(const Bytes& data, std::uint32_t rva = 0, std::uint32_t size = 0) {
  Tree tree(1);
  const std::uint32_t at = tree.Raw(data);
  const std::uint32_t entry = tree.Data(rva != 0 ? rva : kSectionRva + at,
                                        size != 0 ? size : static_cast<std::uint32_t>(data.size()));
  // The three levels of type, name and language, built from the bottom up because each directory
  // must know its child's offset first.
  const std::uint32_t languages = tree.Directory({{0, entry}});
  const std::uint32_t names = tree.Directory({{1, Tree::kDir | languages}});
  tree.Root({{14, Tree::kDir | names}});
  return tree.bytes();
}

// Every file opens, so a data entry's address and size are only judged at Load. The section's data
// end at kSectionRva + 0x200: 6 bytes from 0x1FA end exactly there and load, while 6 bytes from
// 0x1FB run one past the end and are refused.
TEST(Module, LoadsOnlyBytesThatLieInTheFile) {
  const Bytes data{1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::uint32_t rva;
    std::uint32_t size;
    bool loads;
  };
  const Case cases[] = {
      {"as stored", 0, 0, true},
      {"address between the headers and the section", 0x800, 6, false},
      {"address far beyond", 0x7FFF0000u, 6, false},
      {"last bytes of the section", kSectionRva + 0x1FA, 6, true},
      {"across the section's end", kSectionRva + 0x1FB, 6, false},
      {"size past the section", 0, 0x10000, false},
      {"size of 4 GB", 0, 0xFFFFFFFFu, false},
      {"address and size of 4 GB", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {"the section's last byte, 4 GB long", kSectionRva + 0x1FF, 0xFFFFFFFFu, false},
  };
  for (bool plus : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Module module;
      const Bytes file = MakePe(plus, OneGroup(data, c.rva, c.size));
      ASSERT_TRUE(module.OpenBytes(file)) << module.Error();
      const auto where = module.Find(kGroup, ResourceKey::Number(1));
      ASSERT_TRUE(where);
      std::string why;
      const auto bytes = module.Load(*where, &why);
      ASSERT_EQ(bytes.has_value(), c.loads) << why;
      // Only the default address points at the stored bytes; other loadable addresses read other
      // bytes of the section.
      if (c.loads && c.rva == 0) {
        EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), data);
      }
      if (c.loads) {
        EXPECT_EQ(bytes->size(), c.size != 0 ? c.size : data.size());
      }
      if (!c.loads) {
        EXPECT_FALSE(why.empty());
      }
    }
  }
}

// Each tree is put in both PE32 and PE32+ files. A damaged tree must either be refused with a
// reason or open without yielding group 1; a directory that leads back to the root still opens.
TEST(Module, DamagedDirectoriesFailCleanlyAndQuickly) {
  struct Case {
    const char* what;
    Tree tree;
    bool opens;
  };
  std::vector<Case> cases;
  {
    Tree t(0);
    t.Root({}, 0, 0xFFFF);  // 65535 entries said, none there
    cases.push_back({"absurd count", t, false});
  }
  {
    Tree t(1);
    t.Root({{14, Tree::kDir | 0}});  // the type's names are the root again
    cases.push_back({"directory pointing back at itself", t, true});
  }
  {
    Tree t(1);
    t.Root({{14, Tree::kDir | 0x7FFFFFF0u}});
    cases.push_back({"directory far beyond the file", t, false});
  }
  {
    Tree t(1);
    // The name field carries the kDir flag, so it is read as the offset of a name text, one placed
    // far outside the tree.
    const std::uint32_t names = t.Directory({{Tree::kDir | 0x7FFFFF00u, Tree::kDir | 0}});
    t.Root({{14, Tree::kDir | names}});
    cases.push_back({"name text beyond the file", t, false});
  }
  {
    Tree t(1);
    const std::uint32_t name = t.Name(u"LONG", 0xFFFF);  // longer than the tree
    const std::uint32_t names = t.Directory({{Tree::kDir | name, Tree::kDir | 0}});
    t.Root({{14, Tree::kDir | names}});
    cases.push_back({"name text running past the end", t, false});
  }
  {
    Tree t(1);
    // The language entry lacks kDir, so its offset is taken as a data entry, which lies beyond the
    // file.
    const std::uint32_t languages = t.Directory({{0, 0x7FFFFFF0u}});
    const std::uint32_t names = t.Directory({{1, Tree::kDir | languages}});
    t.Root({{14, Tree::kDir | names}});
    cases.push_back({"data entry beyond the file", t, false});
  }
  {
    Tree t(1);
    const std::uint32_t entry = t.Data(kSectionRva, 4);
    // The root's type entry lacks kDir, so a data entry stands where the name directory belongs.
    t.Root({{14, entry}});  // a type that leads straight to data
    cases.push_back({"data where names should be", t, false});
  }
  {
    // Every level shares one directory of 2000 entries: 8 million paths from 48 KB.
    constexpr std::uint32_t kFan = 2000;
    Tree t(kFan);
    const std::uint32_t entry = t.Data(kSectionRva, 4);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leaves(kFan, {0, entry});
    const std::uint32_t languages = t.Directory(leaves);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
    for (std::uint32_t k = 0; k < kFan; ++k) names.push_back({k, Tree::kDir | languages});
    const std::uint32_t nameDir = t.Directory(names);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> types(kFan, {3, Tree::kDir | nameDir});
    t.Root(types);
    cases.push_back({"shared directories fanning out", t, false});
  }
  for (bool plus : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const Bytes file = MakePe(plus, c.tree.bytes());
      const auto start = std::chrono::steady_clock::now();
      Module module;
      EXPECT_EQ(module.OpenBytes(file), c.opens) << module.Error();
      if (!c.opens) {
        EXPECT_FALSE(module.Error().empty());
      }
      // Group 1 is found for no case, including those that open: the looping tree only leads back
      // to directories, and the fanned tree holds type 3.
      EXPECT_FALSE(module.Find(kGroup, ResourceKey::Number(1)).has_value());
      // Not a timing test: a walk that did not stop would take hours, not seconds.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
  }
}

// For each library, at least one cut-short copy must still open; the helper returns that count.
TEST(Module, TruncatedCopiesGiveTheirIntactResourcesOrNothing) {
  for (const auto& file : OurLibraries()) {
    SCOPED_TRACE(file.filename().string());
    // The cut copies that keep the directory open.
    EXPECT_GT(moduletest::OpenTruncatedCopies(ReadAll(file), false), 0u);
  }
}

}  // namespace
