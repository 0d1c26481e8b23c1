// What libraries say during a load belongs to that load, on its own thread; what they say
// anywhere else goes where it always went.
#include "picture/library_messages.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

// Counts the messages that reach the installed Qt handler, so a test can tell which warnings were
// passed on rather than held by a load. It is atomic because another thread may warn.
std::atomic<int> gHeard{0};
void CountingHandler(QtMsgType, const QMessageLogContext&, const QString&) { ++gHeard; }

TEST(LibraryMessages, ReasonIsTheFirstWarningElseTheFirstPrintedLine) {
  struct Case {
    const char* name;
    // Each case's lambda captures nothing, so it converts to a plain function pointer.
    void (*say)();
    const char* reason;
  };
  const Case cases[] = {
      {"nothing", [] {}, ""},
      {"printed", [] { std::fputs("libpng error: Read Error\nsecond line\n", stderr); },
       "libpng error: Read Error"},
      {"in pieces",
       [] {
         std::fputs("libpng error: ", stderr);
         std::fputs("IDAT: CRC error", stderr);
         std::fputs("\n", stderr);
       },
       "libpng error: IDAT: CRC error"},
      {"unended", [] { std::fprintf(stderr, "no end %d", 7); }, "no end 7"},
      {"warning first",
       [] {
         std::fputs("printed\n", stderr);
         qWarning("Corrupt JPEG data: premature end of data segment");
       },
       "Corrupt JPEG data: premature end of data segment"},
      {"notes are not reasons", [] { qInfo("libpng warning: iCCP: known incorrect sRGB profile"); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The catcher exists before the load starts, so anything that slips past the load to standard
    // error shows up in its text.
    const DescriptorTwoCatcher descriptor;
    std::string reason;
    {
      // The reason is read while the load is alive. Standard error is checked only after the load
      // has ended.
      const LibraryMessages said;
      c.say();
      reason = said.Reason();
      // Explain puts the reason in brackets after the given words, or gives the words alone when
      // there is no reason.
      EXPECT_EQ(said.Explain("why"), reason.empty() ? "why" : "why (" + reason + ")");
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(descriptor.Text(), "") << "a load's messages reached the standard error";
  }
}

TEST(LibraryMessages, OutsideALoadNothingIsHeldBack) {
  // The counting handler replaces the current one for this test, and the previous handler is put
  // back at the end.
  const QtMessageHandler previous = qInstallMessageHandler(CountingHandler);
  gHeard = 0;
  const DescriptorTwoCatcher descriptor;
  std::fputs("before\n", stderr);
  qWarning("before");
  {
    const LibraryMessages outer;
    qWarning("outer");
    {
      const LibraryMessages inner;  // the innermost takes what is said
      std::fputs("inner\n", stderr);
      // While the inner load exists it takes everything said on this thread, so the outer load
      // gets nothing from that span.
      EXPECT_EQ(inner.Lines(), std::vector<std::string>{"inner"});
    }
    // Another thread, loading nothing, speaks meanwhile: that is not this load's.
    std::thread([] {
      std::fputs("other thread\n", stderr);
      qWarning("other thread");
    }).join();
    std::fputs("outer again\n", stderr);
    // The outer load has its warning from before the inner load and its line from after it, but
    // nothing from the inner load or the other thread.
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"outer", "outer again"}));
  }
  std::fputs("after\n", stderr);
  qWarning("after");
  EXPECT_EQ(descriptor.Text(), "before\nother thread\nafter\n");
  // Only what was said outside any load on this thread, plus the other thread's words, passes
  // through: three printed lines and three warnings.
  EXPECT_EQ(gHeard.load(), 3);  // before, other thread, after
  qInstallMessageHandler(previous);
}

// Loads on many threads at once: each hears its own libraries and no other thread's.
TEST(LibraryMessages, EachThreadsLoadHearsOnlyItself) {
  constexpr int kThreads = 8;
  constexpr int kLines = 40;
  // Counts the threads whose load has started. Each thread spins until all eight have started, so
  // their messages overlap in time.
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> heard(kThreads);
  const DescriptorTwoCatcher descriptor;
  {
    // Each jthread joins when the vector leaves this block, so every entry of `heard` is filled in
    // before the checks below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const LibraryMessages said;
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kLines / 2; ++i) {
          std::fprintf(stderr, "thread %d printed %d\n", t, i);
          qWarning("thread %d warned %d", t, i);
        }
        heard[static_cast<std::size_t>(t)] = said.Lines();
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    std::vector<std::string> expected;
    // Each thread expects its own lines in the order it said them, a printed line then a warning
    // for each i, and none from another thread.
    for (int i = 0; i < kLines / 2; ++i) {
      expected.push_back("thread " + std::to_string(t) + " printed " + std::to_string(i));
      expected.push_back("thread " + std::to_string(t) + " warned " + std::to_string(i));
    }
    EXPECT_EQ(heard[static_cast<std::size_t>(t)], expected);
  }
  // Every message was held by some load, so nothing reaches standard error.
  EXPECT_EQ(descriptor.Text(), "");
}

}  // namespace
