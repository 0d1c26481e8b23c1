// Module over 16-bit NE files: resources found and read as icoutils' wrestool reads them, in
// every alignment, and damaged or hostile resource tables refused without a read outside the
// file.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "platform/bytes.h"
#include "platform/module.h"
#include "tests/platform/module_test_util.h"
#include "tests/support/pe_test_util.h"
#include "tests/support/ne_file.h"
#include "tests/support/support.h"

namespace {

using netest::Layout;
using netest::MakeNe;

const ResourceKey kIcon = ResourceKey::Number(ResourceType::kIcon);
const ResourceKey kGroup = ResourceKey::Number(ResourceType::kGroupIcon);

Bytes Pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<std::uint8_t>(k * 7 + seed);
  return b;
}

// Three types (icons, groups and a named one), numbered and named resources, sizes that are and
// are not whole units.
std::vector<netest::Resource> Resources() {
  return {{3, 1, Pattern(296, 1)},         {3, 2, Pattern(744, 2)},
          {14, 1, Pattern(34, 3)},         {14, "APPICON", Pattern(20, 4)},
          {"MYDATA", "README", Pattern(1, 5)}, {3, 40000 & 0x7FFF, Pattern(512, 6)},
          {14, "Second", Pattern(48, 7)}};
}

std::vector<std::string> Strings(const std::vector<ResourceKey>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.ToString());
  return out;
}

std::string Quote(const std::string& s) { return petest::ShellQuote(s); }

TEST(NeModule, FindsAndLoadsEveryResourceInEveryAlignment) {
  ScratchFolder dir;
  for (unsigned shift : {0u, 1u, 4u, 9u, 12u}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const Bytes file = MakeNe(Resources(), shift);
    const std::string path = dir / ("lib" + std::to_string(shift) + ".icl");
    WriteFile(path, file);
    Module module;
    ASSERT_TRUE(module.Open(path)) << module.Error();
    EXPECT_EQ(module.Format(), ModuleFormat::kNe);
    EXPECT_EQ(Strings(module.Names(kGroup)), (std::vector<std::string>{"1", "APPICON", "Second"}));
    EXPECT_EQ(Strings(module.Names(kIcon)), (std::vector<std::string>{"1", "2", "7232"}));
    EXPECT_EQ(Strings(module.Names(ResourceKey::Parse("mydata"))),
              std::vector<std::string>{"README"});

    const std::uint32_t unit = 1u << shift;
    for (const auto& r : Resources()) {
      const ResourceKey type =
          r.type.text.empty() ? ResourceKey::Number(r.type.number) : ResourceKey::Parse(r.type.text);
      // Names as the resource calls take them, in any case.
      std::string name = r.name.text.empty() ? NumberName(r.name.number) : r.name.text;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      SCOPED_TRACE(name);
      const auto where = module.Find(type, ResourceKey::Parse(name));
      ASSERT_TRUE(where);
      EXPECT_EQ(where->unit, unit);
      const auto bytes = module.Load(*where);
      ASSERT_TRUE(bytes);
      // The whole units, the data at their start.
      EXPECT_EQ(bytes->size(), (r.data.size() + unit - 1) / unit * unit);
      ASSERT_GE(bytes->size(), r.data.size());
      EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), bytes->begin()));

      // wrestool reads the same resource: the same bytes, padding and all. (It reads tables
      // aligned to 16 bytes or more, and numbers only: it names a named resource by its type.)
      if (shift < 4 || !r.name.text.empty()) continue;
      const std::string typeArg = r.type.text.empty() ? std::to_string(r.type.number)
                                                      : "'" + r.type.text + "'";
      const auto out = petest::RunShell("wrestool -x --raw --type=" + Quote(typeArg) + " --name=" +
                                        std::to_string(r.name.number) + " " + Quote(path));
      EXPECT_EQ(out.status, 0) << out.error;
      EXPECT_EQ(Bytes(out.text.begin(), out.text.end()), Bytes(bytes->begin(), bytes->end()));
    }
    // wrestool lists as many groups, the numbered one by its number.
    if (shift < 4) continue;
    const auto listed = petest::RunShell("wrestool -l --type=14 " + Quote(path));
    std::vector<std::string> names;
    const std::regex line(R"(--name='?([^' ]*)'?)");
    std::istringstream lines(listed.text);
    for (std::string text; std::getline(lines, text);) {
      std::smatch m;
      if (std::regex_search(text, m, line)) names.push_back(m[1]);
    }
    ASSERT_EQ(names.size(), 3u) << listed.text;
    EXPECT_EQ(names[0], "1");
  }
}

TEST(NeModule, AResourcePastTheEndOfTheFileDoesNotLoad) {
  const std::vector<netest::Resource> one{{14, 1, Pattern(40, 1)}};
  const Bytes good = MakeNe(one, 4);
  struct Case {
    const char* what;
    std::size_t cut;         // bytes taken off the end
    std::uint32_t offset;    // 0: as written
    std::uint32_t length;    // 0: as written
    bool loads;
    std::uint32_t shift = 0;  // 0: as written
  };
  const Case cases[] = {
      {"as written", 0, 0, 0, true},
      {"its last unit's padding missing", 8, 0, 0, true},  // 40 bytes in 48
      {"a whole unit missing", 16, 0, 0, false},
      {"placed past the end", 0, 0xFFFF, 0, false},
      {"longer than the file", 0, 0, 0xFFFF, false},
      // 65,535 units of 64 KB at the last unit: an end past 32 bits.
      {"4 GB long at 4 GB", 0, 0xFFFF, 0xFFFF, false, 16},
      {"1 unit of 64 KB past the end", 0, 1, 1, false, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file(good.begin(), good.end() - static_cast<std::ptrdiff_t>(c.cut));
    if (c.offset != 0) netest::Put16(file, Layout::kFirstName, c.offset);
    if (c.length != 0) netest::Put16(file, Layout::kFirstName + 2, c.length);
    if (c.shift != 0) netest::Put16(file, Layout::kTable, c.shift);
    Module module;
    ASSERT_TRUE(module.OpenBytes(file)) << module.Error();
    const auto where = module.Find(kGroup, ResourceKey::Number(1));
    ASSERT_TRUE(where);
    std::string why;
    const auto bytes = module.Load(*where, &why);
    ASSERT_EQ(bytes.has_value(), c.loads) << why;
    if (c.loads) {
      EXPECT_EQ(Bytes(bytes->begin(), bytes->begin() + 40), one[0].data);
      EXPECT_TRUE(bytes->data() + bytes->size() <= file.data() + file.size());
    } else {
      EXPECT_NE(why.find("past the end of the file"), std::string::npos) << why;
    }
  }
}

TEST(NeModule, DamagedResourceTablesAreRefusedWithOneClearError) {
  const Bytes good = MakeNe(Resources(), 4);
  {
    Module module;
    ASSERT_TRUE(module.OpenBytes(good)) << module.Error();
  }
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    const char* says;
  };
  const Damage damages[] = {
      {"NE header past the end", 0x3C, static_cast<std::uint32_t>(good.size() - 4),
       "NE header runs past"},
      {"table ending before it starts", Layout::kResidentNamesField, 0x10, "before it starts"},
      {"table past the end of the file", Layout::kResidentNamesField, 0xFFF0, "past the end"},
      {"table cut before its closing entry", Layout::kResidentNamesField, 0x40 + 2 + 8 + 12,
       "past the end of the NE resource table"},
      {"alignment shift of 17", Layout::kTable, 17, "more than 16"},
      {"alignment shift of 0xFFFF", Layout::kTable, 0xFFFF, "more than 16"},
      {"a type counting 65,535 resources", Layout::kFirstType + 2, 0xFFFF, "run past the end"},
      {"a type's name past the table", Layout::kFirstType, 0x7FF0, "runs past the table's end"},
      {"a name past the table", Layout::kFirstName + 6, 0x7FF0, "runs past the table's end"},
      // The table's last byte (the texts' closing 0) made a length that runs past its end.
      {"a name whose length runs past the table", Layout::kFirstName + 6, 0, "past the table's end"},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    if (d.value == 0) {
      const std::uint32_t last = bytes::U16(good, Layout::kResidentNamesField) - 0x40 - 1;
      netest::Put16(bad, d.at, last);
      bad[Layout::kTable + last] = 200;
    } else if (d.at == 0x3C) {
      netest::Put32(bad, d.at, d.value);
      bad[d.value] = 'N';
      bad[d.value + 1] = 'E';
    } else {
      netest::Put16(bad, d.at, d.value);
    }
    const auto start = std::chrono::steady_clock::now();
    Module module;
    EXPECT_FALSE(module.OpenBytes(bad));
    EXPECT_NE(module.Error().find(d.says), std::string::npos) << module.Error();
    EXPECT_FALSE(module.Find(kGroup, ResourceKey::Number(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST(NeModule, TablesThatAddUpToMoreThan65535ResourcesAreRefused) {
  // One resource, then a type that says it has 65,535 more: refused for the sum, before its
  // entries are looked for.
  Bytes file = MakeNe({{14, 1, Pattern(16, 1)}, {3, 1, Pattern(16, 2)}}, 4);
  const std::size_t secondType = Layout::kFirstName + 12;
  netest::Put16(file, secondType + 2, 0xFFFF);
  Module module;
  EXPECT_FALSE(module.OpenBytes(file));
  EXPECT_EQ(module.Error(), "the NE resource table lists more than 65,535 resources");
}

TEST(NeModule, TruncatedCopiesGiveTheirIntactResourcesOrNothing) {
  EXPECT_GT(moduletest::OpenTruncatedCopies(MakeNe(Resources(), 4), true), 0u);
}

}  // namespace
