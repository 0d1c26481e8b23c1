// Replacing a file's contents: the new file, the kept link and permissions, and every way it
// can fail leaving the old file whole and nothing beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brx_files_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Every name in the folder, hidden ones included.
  std::vector<std::string> Names(const fs::path& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

const Bytes kNew = {'n', 'e', 'w', '\n'};

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
  const fs::path fresh = dir_ / "fresh.bin";
  ASSERT_TRUE(ReplaceFileContents(fresh.string(), kNew));
  EXPECT_EQ(Read(fresh), "new\n");

  const fs::path old = dir_ / "old.bin";
  Write(old, "old contents, longer than the new ones");
  for (mode_t mode : {0640u, 0604u, 0755u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(old.c_str(), mode), 0);
    ASSERT_TRUE(ReplaceFileContents(old.string(), kNew));
    EXPECT_EQ(Read(old), "new\n");
    EXPECT_EQ(Mode(old), mode);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.bin", "old.bin"}));
}

TEST_F(ReplaceFile, ThroughSymbolicLinksReplacesTheFileAtTheirEnd) {
  fs::create_directory(dir_ / "real");
  Write(dir_ / "real" / "target.bin", "old");
  ASSERT_EQ(::chmod((dir_ / "real" / "target.bin").c_str(), 0600), 0);
  // A relative link to a relative link, and an absolute one.
  fs::create_symlink("real/target.bin", dir_ / "first");
  fs::create_symlink("first", dir_ / "second");
  fs::create_symlink(dir_ / "real" / "target.bin", dir_ / "absolute");
  for (const char* link : {"second", "first", "absolute"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(ReplaceFileContents((dir_ / link).string(), kNew));
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_EQ(Read(dir_ / "real" / "target.bin"), "new\n");
    EXPECT_EQ(Mode(dir_ / "real" / "target.bin"), 0600u);
    Write(dir_ / "real" / "target.bin", "old");
  }
  EXPECT_EQ(Names(dir_ / "real"), std::vector<std::string>{"target.bin"});
}

// Each failure names its step and the system's reason, and leaves the folder as it was.
TEST_F(ReplaceFile, RefusedTargetsAndMissingFoldersChangeNothing) {
  Write(dir_ / "readonly.bin", "old");
  ASSERT_EQ(::chmod((dir_ / "readonly.bin").c_str(), 0444), 0);
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  Write(dir_ / "plain", "old");
  const auto before = Names();
  const struct {
    const char* name;
    std::string path;
    ReplaceStep step;
    int error;
  } cases[] = {
      {"a read-only file", (dir_ / "readonly.bin").string(), ReplaceStep::kTarget, EACCES},
      {"a folder", (dir_ / "folder").string(), ReplaceStep::kTarget, EISDIR},
      {"a pipe", (dir_ / "pipe").string(), ReplaceStep::kTarget, EINVAL},
      {"no name", "", ReplaceStep::kTarget, ENOENT},
      {"a missing folder", (dir_ / "missing" / "x.bin").string(), ReplaceStep::kCreate, ENOENT},
      {"a file used as a folder", (dir_ / "plain" / "x.bin").string(), ReplaceStep::kCreate,
       ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplaceResult result = ReplaceFileContents(c.path, kNew);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failed, c.step);
    EXPECT_EQ(result.error, c.error);
  }
  EXPECT_EQ(Read(dir_ / "readonly.bin"), "old");
  EXPECT_EQ(Read(dir_ / "plain"), "old");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ(Names(), before);
}

// A write that falls short part-way (here: the limit on the size of files this process may
// write) is a failed write: the old file stays whole and the new one is removed.
TEST_F(ReplaceFile, AWriteThatFallsShortKeepsTheOldFile) {
  const fs::path file = dir_ / "keep.bin";
  Write(file, "old");
  const Bytes big(64 * 1024, 'x');
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ReplaceResult result = ReplaceFileContents(file.string(), big);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result.failed, ReplaceStep::kWrite);
  EXPECT_EQ(result.error, EFBIG);
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.bin"});
  // Without the limit the same contents go in.
  ASSERT_TRUE(ReplaceFileContents(file.string(), big));
  EXPECT_EQ(fs::file_size(file), big.size());
}

// A batch: every file written beside its target first, nothing in place before Commit, one
// failed file leaving the others to go in.
TEST_F(ReplaceFile, ABatchPutsItsFilesInPlaceOnlyWhenCommitted) {
  const fs::path old = dir_ / "old.bin";
  Write(old, "old");
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  fs::create_directory(dir_ / "folder");
  {
    ReplaceBatch batch;
    EXPECT_TRUE(batch.Add(old.string(), kNew));
    EXPECT_TRUE(batch.Add((dir_ / "a.bin").string(), kNew));
    EXPECT_EQ(batch.Add((dir_ / "folder").string(), kNew).failed, ReplaceStep::kTarget);
    EXPECT_TRUE(batch.Add((dir_ / "late.bin").string(), kNew));
    Write(dir_ / "late.bin", "made while the batch was open");
    EXPECT_EQ(Read(old), "old");  // not yet
    const auto results = batch.Commit();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_EQ(results[2].failed, ReplaceStep::kTarget);
    EXPECT_TRUE(results[3]);
  }
  EXPECT_EQ(Read(old), "new\n");
  EXPECT_EQ(Mode(old), 0640u);
  EXPECT_EQ(Read(dir_ / "a.bin"), "new\n");
  EXPECT_EQ(Read(dir_ / "late.bin"), "new\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.bin", "folder", "late.bin", "old.bin"}));

  // Written again: a file that holds the bytes already is left as it is, the same file; one
  // that holds others is replaced.
  const auto inode = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  const auto oldInode = inode(old), aInode = inode(dir_ / "a.bin");
  {
    ReplaceBatch batch;
    EXPECT_TRUE(batch.Add(old.string(), kNew));
    EXPECT_TRUE(batch.Add((dir_ / "a.bin").string(), Bytes{'n', 'e', 'w', '!'}));
    const auto results = batch.Commit();
    EXPECT_TRUE(results[0] && results[1]);
  }
  EXPECT_EQ(inode(old), oldInode);
  EXPECT_NE(inode(dir_ / "a.bin"), aInode);
  EXPECT_EQ(Read(dir_ / "a.bin"), "new!");

  // A batch given up before Commit leaves every target as it was and nothing beside them.
  {
    ReplaceBatch batch;
    EXPECT_TRUE(batch.Add(old.string(), Bytes{'x'}));
    EXPECT_TRUE(batch.Add((dir_ / "b.bin").string(), Bytes{'x'}));
  }
  EXPECT_EQ(Read(old), "new\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.bin", "folder", "late.bin", "old.bin"}));
}

// Reading a file whole or its start, and refusing what is not a file before reading a byte.
using ReadFile = ReplaceFile;

TEST_F(ReadFile, WholeFilesOrTheirStartAndNeverAFolder) {
  std::string big(200'000, 'x');
  big[199'999] = 'y';
  Write(dir_ / "big", big);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  const FileContents whole = ReadFileContents((dir_ / "big").string());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.size, 200'000);
  EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), big);

  const FileContents start = ReadFileContents((dir_ / "big").string(), 70'000);
  ASSERT_TRUE(start);
  EXPECT_EQ(start.bytes.size(), 70'000u);
  EXPECT_EQ(start.size, 200'000) << "the size is the whole file's";

  struct Case {
    const char* name;
    std::string path;
    bool regularOnly;
    int error;
  };
  for (const Case& c :
       {Case{"missing", (dir_ / "none").string(), true, ENOENT},
        Case{"empty name", "", true, ENOENT}, Case{"folder", dir_.string(), false, EISDIR},
        Case{"pipe", (dir_ / "fifo").string(), true, EINVAL}}) {
    SCOPED_TRACE(c.name);
    const FileContents read = ReadFileContents(c.path, 100, c.regularOnly);
    EXPECT_EQ(read.failed, ReadStep::kOpen);
    EXPECT_EQ(read.error, c.error);
    EXPECT_TRUE(read.bytes.empty());
  }
  // Other files than regular ones are read when asked for.
  const FileContents device = ReadFileContents("/dev/null", 100, false);
  EXPECT_TRUE(device);
  EXPECT_TRUE(device.bytes.empty());
}

}  // namespace
