// brennixico-cli convert over large collections: lists of pictures, shares of a collection for
// many processes, resuming a run that was killed, and a JSON line for each picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "icon/icon_check.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clitest::Contains;

// brennixico-cli, in `folder` when one is given.
ProcessResult Cli(std::vector<std::string> args, const fs::path& folder = {}) {
  args.insert(args.begin(), BRX_CLI);
  return RunProcess(args, folder);
}

// A shell command line, for what needs a pipe or standard input.
ProcessResult Shell(const std::string& command, const fs::path& folder = {}) {
  return RunProcess({"/bin/sh", "-c", command}, folder);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A folder of `count` small pictures of every bitmap kind, named so that some share a stem.
std::vector<std::string> MakeCollection(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const char* sources[] = {"pictures/logo.png", "pictures/rose.jpg",
                           "pictures/circle_transparent.gif", "pictures/rose_8bit.bmp"};
  std::vector<std::string> pictures;
  for (int i = 0; i < count; ++i) {
    const std::string source = Fixture(sources[i % 4]);
    const fs::path picture = folder / ("p" + std::to_string(i / 2) + fs::path(source).extension().string());
    fs::copy_file(source, picture, fs::copy_options::overwrite_existing);
    pictures.push_back(picture.string());
  }
  return pictures;
}

void WriteList(const fs::path& list, const std::vector<std::string>& paths, char separator) {
  std::string text;
  for (const auto& p : paths) text += p + separator;
  WriteFile(list, Bytes(text.begin(), text.end()));
}

// Every file in `folder` by name, with its bytes.
std::map<std::string, Bytes> Contents(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

// The JSON lines, read back by Python's own parser: "input<TAB>status<TAB>error" a line, or the
// parser's complaint.
std::vector<std::string> ParsedJsonLines(const std::string& out) {
  const ScratchFolder scratch;
  WriteFile(scratch / "lines", Bytes(out.begin(), out.end()));
  const ProcessResult parsed = RunProcess(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "for line in open(sys.argv[1], encoding='utf-8'):\n"
       "  o = json.loads(line)\n"
       "  assert set(o) == {'input','output','status','error','milliseconds'}, o\n"
       "  assert isinstance(o['milliseconds'], int) and o['milliseconds'] >= 0\n"
       "  assert (o['error'] is None) == (o['status'] != 'failed'), o\n"
       "  print(o['input'], o['status'], o['error'] or '', sep='\\t')\n",
       (scratch / "lines").string()});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < parsed.out.size()) {
    const std::size_t end = parsed.out.find('\n', start);
    lines.push_back(parsed.out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(Batch, ListsNameFilesAndEveryLineGetsItsJsonRecord) {
  const ScratchFolder scratch;
  std::vector<std::string> listed = MakeCollection(scratch / "in", 4);
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  const std::string odd = (scratch / "in" / "back\\slash, \"quote\" and \u00fc.png").string();
  fs::copy_file(Fixture("pictures/logo.png"), odd);
  listed.insert(listed.end(), {(scratch / "missing.png").string(), (scratch / "in").string(),
                               (scratch / "pipe").string(), "/dev/null", odd});
  // As lines (with a Windows line end and a blank line among them), and NUL-separated from
  // standard input.
  std::string lines;
  for (const auto& p : listed) lines += p + (p == odd ? "\r\n\n" : "\n");
  WriteFile(scratch / "list.txt", Bytes(lines.begin(), lines.end()));
  WriteList(scratch / "list0", listed, '\0');
  const std::vector<ProcessResult> runs = {
      Cli({"convert", "--files-from", (scratch / "list.txt").string(), "--json", "-s", "16,32",
           "-o", (scratch / "out1").string()}),
      Shell("cat " + Quoted((scratch / "list0").string()) + " | " + BRX_CLI +
            " convert --files-from - -0 --json -s 16,32 -o " + Quoted((scratch / "out2").string())),
  };
  for (const ProcessResult& run : runs) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> records = ParsedJsonLines(run.out);
    ASSERT_EQ(records.size(), listed.size()) << run.out;
    std::map<std::string, std::string> byInput;
    for (const auto& r : records) byInput[r.substr(0, r.find('\t'))] = r.substr(r.find('\t') + 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(byInput[listed[i]], "converted\t") << listed[i];
    EXPECT_EQ(byInput[odd], "converted\t");
    EXPECT_TRUE(Contains(byInput[listed[4]], "failed\t") &&
                Contains(byInput[listed[4]], "does not exist"))
        << byInput[listed[4]];
    EXPECT_TRUE(Contains(byInput[listed[5]], "it is a folder, not a file")) << byInput[listed[5]];
    EXPECT_TRUE(Contains(byInput[listed[6]], "it is a pipe, not a file")) << byInput[listed[6]];
    EXPECT_TRUE(Contains(byInput["/dev/null"], "it is a device, not a file"));
  }
  EXPECT_EQ(Contents(scratch / "out1"), Contents(scratch / "out2"));
  EXPECT_EQ(Contents(scratch / "out1").size(), 5u);
}

TEST(Batch, WrongBatchOptionsAreUsageErrors) {
  const ScratchFolder scratch;
  const std::vector<std::string> pictures = MakeCollection(scratch / "in", 2);
  WriteFile(scratch / "empty", {});
  WriteFile(scratch / "blank", Bytes{'\n', '\n'});
  const std::string in = (scratch / "in").string(), out = (scratch / "out").string();
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--shard", "0/0", in}, "takes K/N"},
      {{"--shard", "5/4", in}, "K from 0 to N-1"},
      {{"--shard", "4/4", in}, "K from 0 to N-1"},
      {{"--shard", "x/y", in}, "takes K/N"},
      {{"--shard", "1", in}, "takes K/N"},
      {{"--shard=-1/4", in}, "takes K/N"},
      {{"--files-from", (scratch / "empty").string()}, "names no pictures"},
      {{"--files-from", (scratch / "blank").string()}, "names no pictures"},
      {{"--files-from", (scratch / "nowhere").string()}, "cannot read the list"},
      {{"--files-from", in}, "a folder, not a list"},
      {{"-0", in}, "-0 is for --files-from"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << c.args[0] << " " << c.args.back();
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
  const ProcessResult json = Cli({"convert", "--json", "-o", "-", pictures[0]});
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_TRUE(Contains(json.err, "--json")) << json.err;
}

TEST(Batch, AnOutputFolderThatCannotBeWrittenStopsTheRunBeforeAnyWork) {
  const ScratchFolder scratch;
  const std::vector<std::string> pictures = MakeCollection(scratch / "in", 3);
  // Nobody makes files in /sys, not even the superuser; elsewhere a folder without write
  // permission shows the same.
  fs::path locked = "/sys/kernel";
  if (::geteuid() != 0) {
    locked = scratch / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const ProcessResult run =
      Cli({"convert", "--json", (scratch / "in").string(), "-o", locked.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, locked.string()) && Contains(run.err, "cannot write")) << run.err;
  EXPECT_EQ(run.out, "");  // no picture was tried
}

// N shares of one list, each listed in its own order, convert every picture exactly once, and
// their outputs are byte for byte those of one whole run.
TEST(Batch, ShardsCoverTheCollectionOnceAndEqualOneRun) {
  const ScratchFolder scratch;
  std::vector<std::string> pictures = MakeCollection(scratch / "in", 40);
  const ProcessResult whole =
      Cli({"convert", (scratch / "in").string(), "-s", "16,48", "-o", (scratch / "whole").string()});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const auto expected = Contents(scratch / "whole");
  for (const int n : {1, 3, 4}) {
    SCOPED_TRACE(n);
    const fs::path out = scratch / ("shards" + std::to_string(n));
    std::multiset<std::string> seen;
    for (int k = 0; k < n; ++k) {
      std::vector<std::string> order = pictures;
      std::rotate(order.begin(), order.begin() + 7 * k, order.end());
      if (k % 2) std::reverse(order.begin(), order.end());
      WriteList(scratch / "list", order, '\n');
      const ProcessResult run =
          Cli({"convert", "--files-from", (scratch / "list").string(), "--json", "--shard",
               std::to_string(k) + "/" + std::to_string(n), "-s", "16,48", "-o", out.string()});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      for (const auto& record : ParsedJsonLines(run.out))
        seen.insert(record.substr(0, record.find('\t')));
    }
    EXPECT_EQ(seen, std::multiset<std::string>(pictures.begin(), pictures.end()));
    EXPECT_EQ(Contents(out), expected);
  }
}

// The recipes of the README's "Large collections", read from the README itself: each comment
// line there starts one, a trailing backslash joins lines.
std::vector<std::string> ReadmeRecipes() {
  const std::string readme = ReadText(fs::path(BRX_SOURCE_DIR) / "README.md");
  const std::size_t start = readme.find("### Large collections");
  const std::size_t end = readme.find("\n### ", start + 1);
  std::vector<std::string> recipes;
  std::istringstream section(readme.substr(start, end - start));
  bool joining = false;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("    ", 0) != 0) continue;  // only the indented block
    line = line.substr(line.find_first_not_of(' '));
    if (line.rfind("# ", 0) == 0) {
      recipes.emplace_back();
      continue;
    }
    if (recipes.empty()) continue;
    const bool continues = !line.empty() && line.back() == '\\';
    if (continues) line.pop_back();
    recipes.back() += (joining || recipes.back().empty() ? "" : "\n") + line;
    joining = continues;
  }
  return recipes;
}

// Each recipe, run here as far as this machine can: GNU parallel and xargs as they stand (the
// machines of --sshlogin replaced by this one), the Slurm array and the Kubernetes indexed job as
// their schedulers would run them, one process a task with the task's variables. Each makes what
// one run of the whole folder makes, byte for byte.
TEST(Batch, ReadmeRecipesMakeWhatOneRunMakes) {
  if (!fs::exists("/usr/bin/parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  const std::vector<std::string> recipes = ReadmeRecipes();
  ASSERT_EQ(recipes.size(), 5u) << "the README's recipes are not where this test reads them";
  const ScratchFolder scratch;
  MakeCollection(scratch / "pictures", 24);
  const ProcessResult whole = Cli({"convert", "pictures", "-o", "whole/"}, scratch.Path());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // brennixico-cli found on the PATH, as the recipes call it.
  fs::create_directories(scratch / "bin");
  fs::create_symlink(BRX_CLI, scratch / "bin" / "brennixico-cli");
  const std::string path = "PATH=" + (scratch / "bin").string() + ":" + std::getenv("PATH");
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  struct Task {
    std::string command;
    std::vector<std::string> environment;
  };
  std::vector<std::vector<Task>> runs;
  runs.push_back({{recipes[0], {path}}});
  runs.push_back({{recipes[1], {path}}});
  runs.push_back({{replaced(recipes[2], "2/:,2/host1,2/host2", "2/:"), {path}}});
  std::vector<Task> slurm, kubernetes;
  for (int task = 0; task < 16; ++task) {
    slurm.push_back(
        {recipes[3],
         {path, "SLURM_ARRAY_TASK_ID=" + std::to_string(task), "SLURM_ARRAY_TASK_COUNT=16"}});
    kubernetes.push_back({replaced(recipes[4], "/data/", ""),
                          {path, "JOB_COMPLETION_INDEX=" + std::to_string(task)}});
  }
  runs.push_back(slurm);
  runs.push_back(kubernetes);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(recipes[r]);
    fs::remove_all(scratch / "icons");
    // The list, as the first recipe makes it, for those that take it as made.
    ASSERT_EQ(Shell("find pictures -type f -print0 > list", scratch.Path()).exitCode, 0);
    for (const Task& task : runs[r]) {
      ProcessOptions options;
      options.folder = scratch.Path();
      options.environment = task.environment;
      const ProcessResult run = RunProcess({"/bin/sh", "-c", task.command}, options);
      ASSERT_EQ(run.exitCode, 0) << task.command << "\n" << run.err;
    }
    EXPECT_EQ(Contents(scratch / "icons"), Contents(scratch / "whole"));
  }
  // The Slurm tasks' JSON lines name every picture once.
  std::string lines;
  for (int task = 0; task < 16; ++task)
    lines += ReadText(scratch / ("results." + std::to_string(task) + ".jsonl"));
  std::multiset<std::string> named;
  for (const auto& record : ParsedJsonLines(lines)) named.insert(record.substr(0, record.find('\t')));
  EXPECT_EQ(named.size(), 24u);
  EXPECT_EQ(std::set<std::string>(named.begin(), named.end()).size(), 24u);
}

// A run killed at any moment and started again with --skip-existing converts only what is
// missing, and every output is a whole icon: none half-written, none missing.
TEST(Batch, ARunKilledPartWayResumesToCompleteIcons) {
  const ScratchFolder scratch;
  const std::vector<std::string> pictures = MakeCollection(scratch / "in", 60);
  const fs::path out = scratch / "out";
  const std::vector<std::string> args{
      BRX_CLI, "convert", "--skip-existing", "--json", "--profile", "windows", "-j", "2",
      (scratch / "in").string(), "-o", out.string()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Killed once a few icons are there, while others are being written.
  const auto icons = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
      n += e.path().extension() == ".ico" ? 1 : 0;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (icons() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const std::size_t before = icons();
  ASSERT_LT(before, 60u);
  // An icon cut short, as a power loss can leave one, is made again.
  const fs::path cut = out / "p29.gif.ico";
  if (fs::exists(cut)) {
    Bytes bytes = ReadFile(cut);
    bytes.resize(bytes.size() / 2);
    WriteFile(cut, bytes);
  }

  const ProcessResult resumed = Cli(std::vector<std::string>(args.begin() + 1, args.end()));
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  std::size_t skipped = 0;
  for (const auto& record : ParsedJsonLines(resumed.out)) {
    skipped += Contains(record, "\tskipped\t") ? 1 : 0;
    if (Contains(record, "p29.gif\t")) {
      EXPECT_FALSE(Contains(record, "\tskipped\t")) << record;
    }
  }
  EXPECT_GE(skipped + 1, before);
  EXPECT_LT(skipped, 60u);
  std::size_t complete = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    // No staging file is left behind, and every icon is whole.
    EXPECT_EQ(entry.path().extension(), ".ico") << entry.path();
    const Bytes bytes = ReadFile(entry.path());
    EXPECT_TRUE(CheckIconFile(bytes).empty()) << entry.path();
    ++complete;
  }
  // p0.png, p0.jpg, ... share stems in pairs: every picture under its whole file name.
  EXPECT_EQ(complete, 60u);
}

}  // namespace
