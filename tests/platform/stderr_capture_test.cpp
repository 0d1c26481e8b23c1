// Catching what libraries print on the standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/stderr_capture.h"

namespace {

// The standard error's file, to see that it is the same one again afterwards.
ino_t StderrInode() {
  struct stat s {};
  fstat(STDERR_FILENO, &s);
  return s.st_ino;
}

TEST(StderrCapture, CatchesWhatIsPrintedAndPutsTheStreamBack) {
  const ino_t before = StderrInode();
  std::string caught;
  {
    StderrCapture outer;
    std::fputs("through stdio\n", stderr);
    {
      StderrCapture inner;  // a capture within a capture takes its own part
      const char text[] = "straight to the file\n";
      EXPECT_EQ(write(STDERR_FILENO, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
      EXPECT_EQ(inner.Text(), "straight to the file\n");
    }
    std::fputs("after\n", stderr);
    caught = outer.Text();
  }
  EXPECT_EQ(caught, "through stdio\nafter\n");
  EXPECT_EQ(StderrInode(), before);
}

// Pictures load on several threads in a batch: a capture that another thread starts meanwhile
// must leave the stream alone, or each thread would put back the other's file.
TEST(StderrCapture, AnotherThreadsCaptureLeavesTheStreamAlone) {
  const ino_t before = StderrInode();
  {
    StderrCapture mine;
    const ino_t captured = StderrInode();
    EXPECT_NE(captured, before);
    std::thread([&] {
      StderrCapture theirs;
      EXPECT_EQ(StderrInode(), captured);
      std::fputs("from the other thread\n", stderr);
      EXPECT_EQ(theirs.Text(), "");
    }).join();
    EXPECT_EQ(StderrInode(), captured);
    EXPECT_EQ(mine.Text(), "from the other thread\n");
  }
  EXPECT_EQ(StderrInode(), before);
  // Once the first is gone, another thread may capture again.
  std::thread([] {
    StderrCapture later;
    std::fputs("later\n", stderr);
    EXPECT_EQ(later.Text(), "later\n");
  }).join();
  EXPECT_EQ(StderrInode(), before);
}

}  // namespace
