// brennixico-cli set-icon: programs built with the cross binutils (PE32 and PE32+, resources
// first, in the middle and last, with and without other resources), an icon set into each and
// judged by extract, icoutils' wrestool, pefile and objdump; signed, inconsistent and 16-bit
// programs and faulty icons refused without a byte written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/bytes.h"
#include "tests/support/ne_file.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Runs the CLI with no working folder set, so every path passed to it is given in full.
ProcessResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BRX_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// Runs a shell command in the given folder, so the build commands can use bare file names.
ProcessResult Shell(const std::string& command, const fs::path& folder) {
  return RunProcess({"/bin/sh", "-c", command}, folder);
}

// A sound icon of 10 images (the fixture repaired), and a smaller one of 3 images.
Bytes TenImages(const ScratchFolder& dir) {
  const std::string out = dir / "ten.ico";
  // Writes a repaired copy of the fixture. The status is not checked, but the caller asserts the
  // bytes read back are not empty.
  Cli({"check", "--fix", Fixture("icons/multi_10_images_b.ico"), "-o", out});
  return ReadFile(out);
}
Bytes MineIcon() { return ReadFile(Fixture("executables/winemine_i386.group1.expected.ico")); }

// An icon of two bitmap images, 16 x 16 at 4 bits and 32 x 32 at 1 bit, with a pattern.
Bytes TwoImages() {
  // Each image is a 40-byte bitmap header whose height is twice the side (colour plus mask), then
  // 2^bits palette entries, patterned colour rows, and zero mask rows.
  const auto block = [](int side, int bits) {
    Bytes b;
    for (const std::uint32_t v : {40u, static_cast<std::uint32_t>(side),
                                  static_cast<std::uint32_t>(side * 2)})
      Put32(b, v);
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bits));
    for (int k = 0; k < 6; ++k) Put32(b, 0);
    for (int k = 0; k < (1 << bits); ++k) Put32(b, static_cast<std::uint32_t>(k * 0x0F0F0F));
    // Rows are padded to 4 bytes. For 16 at 4 bits, a colour row is (64+31)/32*4=8 bytes and a
    // mask row is 4. For 32 at 1 bit, both are 4.
    const int colourRow = (side * bits + 31) / 32 * 4, maskRow = (side + 31) / 32 * 4;
    for (int k = 0; k < colourRow * side; ++k) b.push_back(static_cast<std::uint8_t>(k * 7));
    b.resize(b.size() + static_cast<std::size_t>(maskRow * side), 0);
    return b;
  };
  // Sizes work out to 40+64+128+64=296 bytes for the small image and 40+8+128+128=304 for the
  // large one.
  const Bytes small = block(16, 4), large = block(32, 1);
  Bytes ico;
  // The icon header: reserved 0, type 1 (icon) and a count of 2 images.
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, 2);
  // Image data starts after the 6-byte header and two 16-byte entries, at 38. Each image's offset
  // then moves on by the size of the one before.
  std::uint32_t at = 6 + 32;
  for (const auto& [image, side, bits] : {std::tuple{&small, 16, 4}, std::tuple{&large, 32, 1}}) {
    // Width, height, colour count (16 or 2) and a reserved byte, followed by planes, bit count,
    // size and offset.
    ico.insert(ico.end(), {static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(side),
                           static_cast<std::uint8_t>(1 << bits), 0});
    Put16(ico, 1);
    Put16(ico, static_cast<std::uint32_t>(bits));
    Put32(ico, static_cast<std::uint32_t>(image->size()));
    Put32(ico, at);
    at += static_cast<std::uint32_t>(image->size());
  }
  ico.insert(ico.end(), small.begin(), small.end());
  ico.insert(ico.end(), large.begin(), large.end());
  return ico;
}

enum class Place { kFirst, kMiddle, kLast };
enum class Contents { kNone, kIconOnly, kFull };

struct Program {
  const char* arch;  // the binutils' prefix
  Place place;
  Contents contents;
  // Combines the prefix's first four characters with the two enum values, for example "i686_1_2".
  // It keeps folders and outputs apart for each of the 18 combinations.
  std::string Name() const {
    return std::string(arch).substr(0, 4) + "_" + std::to_string(static_cast<int>(place)) + "_" +
           std::to_string(static_cast<int>(contents));
  }
};

// Builds a small program: code, data, and the resources asked for, its resource section placed
// as asked (the linker's own order puts it last).
std::string Build(const Program& p, const ScratchFolder& dir, const Bytes& icon) {
  const fs::path folder = dir / p.Name();
  fs::create_directories(folder);
  std::ofstream(folder / "code.s") << ".text\n.globl start\nstart:\n  ret\n"
                                   << ".data\nmessage: .ascii \"data that must not move\"\n";
  WriteFile(folder / "old.ico", icon);
  std::string rc;
  // The full program has a version resource, string tables in two languages, and two icon groups,
  // APPICON and 5, both made from the same old.ico.
  if (p.contents == Contents::kFull) {
    rc += "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 1,2,3,4\nFILEOS 0x40004\n"
          "FILETYPE 1\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904b0\"\n  BEGIN\n"
          "   VALUE \"FileDescription\", \"A test program\"\n  END\n END\n"
          " BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n"
          "LANGUAGE 7, 1\nSTRINGTABLE\nBEGIN\n 1 \"erste\"\nEND\n"
          "LANGUAGE 9, 1\nSTRINGTABLE\nBEGIN\n 1 \"first\"\nEND\n"
          "APPICON ICON \"old.ico\"\n5 ICON \"old.ico\"\n";
  } else if (p.contents == Contents::kIconOnly) {
    rc += "APPICON ICON \"old.ico\"\n";
  }
  std::string script;
  // Without a script, the linker puts .rsrc last. A script is written only to place it first or
  // between .text and .data.
  if (p.place != Place::kLast) {
    // The first section at the image base plus one section alignment, each next on the next
    // boundary.
    std::vector<std::string> order{".text : { *(.text) }", ".data : { *(.data) }"};
    // Insertion at index 0 makes the resources first. Index 1 puts them between code and data.
    order.insert(order.begin() + (p.place == Place::kFirst ? 0 : 1),
                 ".rsrc : { *(.rsrc) *(SORT(.rsrc$*)) }");
    std::ofstream ld(folder / "order.ld");
    ld << "SECTIONS\n{\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::string& s = order[k];
      const std::string place = k == 0 ? " __image_base__ + __section_alignment__"
                                       : " BLOCK(__section_alignment__)";
      // The address is spliced in after the section name. For example, ".rsrc : {...}" becomes
      // ".rsrc BLOCK(__section_alignment__) : {...}".
      ld << s.substr(0, s.find(' ')) << place << s.substr(s.find(' ')) << "\n";
    }
    ld << "}\n";
    script = " -T order.ld";
  }
  const std::string a(p.arch);
  std::string command = a + "-as -o code.o code.s";
  std::string objects = " code.o";
  if (!rc.empty()) {
    std::ofstream(folder / "res.rc") << rc;
    // --preprocessor=cat hands the script through unchanged, so no C preprocessor is run.
    command += " && " + a + "-windres --preprocessor=cat -i res.rc -o res.o";
    objects += " res.o";
  }
  // The entry point is the start label from code.s.
  command += " && " + a + "-ld" + script + " -e start -o program.exe" + objects;
  const ProcessResult built = Shell(command, folder);
  // EXPECT is used rather than ASSERT because the function returns a value. A failed build then
  // shows up when the missing program is read.
  EXPECT_EQ(built.exitCode, 0) << command << "\n" << built.err;
  return (folder / "program.exe").string();
}

// pefile's judgement of the rewritten program against the original: "ok\n" or what differs.
std::string Judge(const std::string& original, const std::string& rewritten) {
  const ProcessResult r = RunProcess({"/usr/bin/python3",
                                      std::string(BRX_SOURCE_DIR) + "/tests/cli/judge_pe.py",
                                      original, rewritten});
  // Standard error is appended, so any warning from the script makes the result differ from
  // "ok\n".
  return r.out + r.err;
}

TEST(CliSetIcon, SetsTheIconOfEveryKindOfProgramAsEveryReaderSeesIt) {
  ScratchFolder dir;
  const Bytes ten = TenImages(dir);
  const Bytes mine = MineIcon();
  const Bytes two = TwoImages();
  ASSERT_FALSE(ten.empty());
  ASSERT_FALSE(mine.empty());
  const std::string twoPath = dir / "two.ico";
  WriteFile(twoPath, two);
  ASSERT_EQ(Cli({"check", twoPath}).exitCode, 0);
  const std::string ico = dir / "new.ico";
  WriteFile(ico, ten);
  for (const char* arch : {"x86_64-w64-mingw32", "i686-w64-mingw32"}) {
    for (const Place place : {Place::kFirst, Place::kMiddle, Place::kLast}) {
      for (const Contents contents : {Contents::kNone, Contents::kIconOnly, Contents::kFull}) {
        const Program p{arch, place, contents};
        SCOPED_TRACE(p.Name());
        const std::string program = Build(p, dir, mine);
        const Bytes before = ReadFile(program);
        const std::string out = dir / (p.Name() + ".exe");
        // The output goes to a separate file with -o, so the built program stays available for the
        // before-and-after comparisons.
        const ProcessResult set = Cli({"set-icon", program, ico, "-o", out});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(ReadFile(program), before);  // -o leaves the program as it was
        // A program with no icon group gets a new group named 1. Otherwise set-icon replaces
        // APPICON, the first group in the resource script.
        const std::string group = contents == Contents::kNone ? "1" : "APPICON";
        EXPECT_EQ(set.out, std::string(contents == Contents::kNone ? "added" : "replaced") +
                               " icon group " + group + " (10 images) in " + out + "\n");

        // Read back by our reader, byte for byte.
        const std::string back = dir / "back.ico";
        ASSERT_EQ(Cli({"extract", out, "--group", group, "-o", back}).exitCode, 0);
        EXPECT_EQ(ReadFile(back), ten);
        // By wrestool: the icon, then as many bytes again as the group resource holds.
        const ProcessResult x = Shell("wrestool -x --type=14 --name=" + group + " " + out, dir.Path());
        ASSERT_EQ(x.exitCode, 0) << x.err;
        ASSERT_GE(x.out.size(), ten.size());
        EXPECT_EQ(Bytes(x.out.begin(), x.out.begin() + static_cast<std::ptrdiff_t>(ten.size())), ten);
        // By pefile: no warnings, checksum, everything else as it was.
        EXPECT_EQ(Judge(program, out), "ok\n");
        // By objdump.
        const ProcessResult dump = Shell(std::string(arch) + "-objdump -p " + out, dir.Path());
        EXPECT_EQ(dump.exitCode, 0) << dump.err;
        EXPECT_NE(dump.out.find("Resource Directory"), std::string::npos);

        // Set again in place: the 10 images give way to 2, and no old image stays behind.
        ASSERT_EQ(Cli({"set-icon", out, twoPath, "--group", group}).exitCode, 0);
        ASSERT_EQ(Cli({"extract", out, "--group", group, "-o", back}).exitCode, 0);
        EXPECT_EQ(ReadFile(back), two);
        // wrestool lists one line per single icon resource (type 3). The new group has 2, and in
        // the full program group 5 adds its 10.
        const ProcessResult icons = Shell("wrestool -l --type=3 " + out + " | wc -l", dir.Path());
        // The full program's group 5 keeps its own 10 images.
        EXPECT_EQ(icons.out, contents == Contents::kFull ? "12\n" : "2\n");
        EXPECT_EQ(Judge(program, out), "ok\n");
      }
    }
  }
}

TEST(CliSetIcon, ResourceOnlyLibrariesAndRenamedSectionsReadAndTakeAnIcon) {
  // Files that hold only resources (as .mun files and 32-bit .icl libraries are), and a program
  // whose resource section goes by another name: found by the resource directory, not the name.
  ScratchFolder dir;
  const Bytes mine = MineIcon();
  WriteFile(dir / "old.ico", mine);
  WriteFile(dir / "new.ico", TwoImages());
  std::ofstream(dir / "res.rc") << "APPICON ICON \"old.ico\"\n";
  std::ofstream(dir / "code.s") << ".text\n.globl start\nstart:\n  ret\n";
  const std::string x64 = "x86_64-w64-mingw32", x86 = "i686-w64-mingw32";
  struct Kind {
    const char* file;
    std::string commands;
  };
  const Kind kinds[] = {
      {"shell32.dll.mun", x64 + "-windres --preprocessor=cat -i res.rc -o r64.o && " + x64 +
                              "-ld --dll -e 0 -s -o shell32.dll.mun r64.o"},
      {"icons.icl", x86 + "-windres --preprocessor=cat -i res.rc -o r32.o && " + x86 +
                        "-ld --dll -e 0 -s -o icons.icl r32.o"},
      {"renamed.exe", x64 + "-as -o code.o code.s && " + x64 +
                          "-windres --preprocessor=cat -i res.rc -o r64.o && " + x64 +
                          "-ld -e start -o linked.exe code.o r64.o && " + x64 +
                          "-objcopy --rename-section .rsrc=.icons linked.exe renamed.exe"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.file);
    const ProcessResult built = Shell(k.commands, dir.Path());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::string file = dir / k.file;
    const std::string back = dir / "back.ico";
    // Group names are matched without regard to case: "appicon" here and "APPICON" later find the
    // same group.
    ASSERT_EQ(Cli({"extract", file, "--group", "appicon", "-o", back}).exitCode, 0);
    EXPECT_EQ(ReadFile(back), mine);
    const std::string out = dir / (std::string("new_") + k.file);
    // Setting the icon must also work on these files, and the judge must find nothing else
    // changed.
    const ProcessResult set = Cli({"set-icon", file, dir / "new.ico", "-o", out});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(Cli({"extract", out, "--group", "APPICON", "-o", back}).exitCode, 0);
    EXPECT_EQ(ReadFile(back), TwoImages());
    EXPECT_EQ(Judge(file, out), "ok\n");
  }
}

TEST(CliSetIcon, OtherGroupsAndTheImagesTheyShareAreKept) {
  // The fixture library's group 1 and group "AppIcon" list the same two images.
  ScratchFolder dir;
  const std::string dll = Fixture("libraries/groups_x86.dll");
  const std::string ico = dir / "new.ico";
  WriteFile(ico, MineIcon());
  const std::string out = dir / "out.dll";
  ASSERT_EQ(Cli({"set-icon", dll, ico, "--group", "appicon", "-o", out}).exitCode, 0);
  // The groups not set must come out byte for byte as before. Group 1 is among them, and it shares
  // its images with AppIcon.
  for (const std::string group : {"1", "2", "7", "9"}) {
    const std::string a = dir / "a.ico", b = dir / "b.ico";
    ASSERT_EQ(Cli({"extract", dll, "--group", group, "-o", a}).exitCode, 0);
    ASSERT_EQ(Cli({"extract", out, "--group", group, "-o", b}).exitCode, 0) << group;
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << group;
  }
  const std::string back = dir / "back.ico";
  ASSERT_EQ(Cli({"extract", out, "--group", "AppIcon", "-o", back}).exitCode, 0);
  EXPECT_EQ(ReadFile(back), MineIcon());
  EXPECT_EQ(Judge(dll, out), "ok\n");
}

// Where the PE header and its parts lie in a program the linker wrote.
struct Headers {
  std::size_t pe, optional, directories, sections;
  explicit Headers(const Bytes& b) {
    // The PE header's file offset is stored at 0x3C. The optional header follows the 4-byte
    // signature and 20-byte file header.
    pe = bytes::U32(b, 0x3C);
    optional = pe + 24;
    // Magic 0x20B marks PE32+, whose data directories begin at 112 instead of 96.
    const bool plus = bytes::U16(b, optional) == 0x20B;
    directories = optional + (plus ? 112 : 96);
    // The section table follows the optional header, whose size is the 16-bit field at pe+20.
    sections = optional + bytes::U16(b, pe + 20);
  }
};

void Set32(Bytes& b, std::size_t at, std::uint32_t v) { bytes::SetU32(b, at, v); }

TEST(CliSetIcon, ASignedProgramIsRefusedUnlessItsSignatureIsRemoved) {
  ScratchFolder dir;
  const std::string built = Build({"x86_64-w64-mingw32", Place::kLast, Contents::kFull}, dir,
                                  MineIcon());
  Bytes program = ReadFile(built);
  // A certificate after the sections, named by the security directory.
  const Headers h(program);
  while (program.size() % 8 != 0) program.push_back(0);
  const auto at = static_cast<std::uint32_t>(program.size());
  const Bytes certificate{24, 0, 0, 0, 0, 2, 2, 0, 'S', 'I', 'G', 'N', 'A', 'T', 'U', 'R',
                          'E', 'B', 'Y', 'T', 'E', 'S', '!', '!'};
  program.insert(program.end(), certificate.begin(), certificate.end());
  // Data directory entries are 8 bytes, and entry 4 is the security directory. It holds a file
  // offset and a size rather than an RVA.
  Set32(program, h.directories + 8 * 4, at);
  Set32(program, h.directories + 8 * 4 + 4, static_cast<std::uint32_t>(certificate.size()));
  const std::string signedPath = dir / "signed.exe";
  WriteFile(signedPath, program);
  const std::string ico = dir / "new.ico";
  WriteFile(ico, TenImages(dir));

  const ProcessResult refused = Cli({"set-icon", signedPath, ico});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("signed, and setting its icon would break the signature"),
            std::string::npos)
      << refused.err;
  // The refusal leaves the file's bytes exactly as they were.
  EXPECT_EQ(ReadFile(signedPath), program);

  // In place, with no -o. The signature is dropped and the icon is set in the same run.
  const ProcessResult removed = Cli({"set-icon", signedPath, ico, "--remove-signature"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_NE(removed.out.find("removed the signature of " + signedPath), std::string::npos)
      << removed.out;
  const Bytes after = ReadFile(signedPath);
  const Headers a(after);
  EXPECT_EQ(bytes::U32(after, a.directories + 8 * 4), 0u);
  EXPECT_EQ(bytes::U32(after, a.directories + 8 * 4 + 4), 0u);
  // The search starts 8 bytes in, so it looks for the certificate's text after its header. No
  // trace of it may remain.
  EXPECT_EQ(std::search(after.begin(), after.end(), certificate.begin() + 8, certificate.end()),
            after.end());
  // The result is judged against the program as built, before the certificate was added.
  EXPECT_EQ(Judge(built, signedPath), "ok\n");
}

TEST(CliSetIcon, InconsistentProgramsFaultyIconsAndNEProgramsAreRefusedBeforeAnyWrite) {
  ScratchFolder dir;
  const std::string built = Build({"i686-w64-mingw32", Place::kMiddle, Contents::kFull}, dir,
                                  MineIcon());
  const Bytes good = ReadFile(built);
  const Headers h(good);
  // Section headers are 40 bytes, so the second starts 40 after the first.
  const std::size_t first = h.sections, second = h.sections + 40;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    const char* says;
  };
  // Each case changes one 32-bit field. Offset 20 of a section header is its file data position
  // and offset 12 its memory address. Offsets 36, 56 and 60 of the optional header are the file
  // alignment, image size and header size, and directory entry 2 holds the resource address.
  const Case cases[] = {
      {"section data past the end of the file", first + 20, 0x100000, "headers do not agree"},
      {"two sections' data overlapping", second + 20, bytes::U32(good, first + 20),
       "headers do not agree"},
      {"a file alignment of 3", h.optional + 36, 3, "headers do not agree"},
      {"sections out of order in memory", second + 12, bytes::U32(good, first + 12),
       "headers do not agree"},
      {"headers too small for the section table", h.optional + 60, 0x80, "headers do not agree"},
      {"resources in the middle of a section", h.directories + 16,
       bytes::U32(good, h.directories + 16) + 8, "headers do not agree"},
      {"an image smaller than its sections", h.optional + 56, 0x1000, "headers do not agree"},
  };
  const std::string ico = dir / "new.ico";
  WriteFile(ico, MineIcon());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so exactly one field differs from the good program.
    Bytes bad = good;
    Set32(bad, c.at, c.value);
    const std::string path = dir / "bad.exe";
    WriteFile(path, bad);
    const ProcessResult r = Cli({"set-icon", path, ico});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    // The refused file must be unchanged. The error text also says that nothing was written.
    EXPECT_EQ(ReadFile(path), bad);
  }

  // An icon file check finds faulty: the program is not touched.
  const std::string faulty = dir / "faulty.ico";
  Bytes icon = MineIcon();
  // With the directory's bit count out of step with the image, check finds the icon faulty, and
  // set-icon refuses it.
  icon[6 + 6] = 8;  // the first entry's bit count
  WriteFile(faulty, icon);
  const std::string out = dir / "out.exe";
  const ProcessResult r = Cli({"set-icon", built, faulty, "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  // The error points the user to the check command's repair option, and no output file is created.
  EXPECT_NE(r.err.find("check --fix"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));

  // A 16-bit program.
  const std::string ne = dir / "old.exe";
  WriteFile(ne, netest::MakeNe(netest::IconResources(MineIcon(), 1, 1)));
  const ProcessResult n = Cli({"set-icon", ne, ico});
  // A 16-bit program is refused with status 1 and named as NE in the error.
  EXPECT_EQ(n.exitCode, 1);
  EXPECT_NE(n.err.find("16-bit (NE) program"), std::string::npos) << n.err;
}

}  // namespace
