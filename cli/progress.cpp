/*
 * Reports batch progress on a file descriptor, each Done call running under a mutex so that
 * threads finishing pictures together never interleave their text. On a terminal Done rewrites one
 * line with a carriage return and the erase-to-end-of-line escape, redrawing at most every
 * kRedrawEvery unless a failure, the first picture or the last one forces it; Finish then closes
 * that line. Elsewhere every picture writes a whole line of its own.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {

// A terminal is redrawn no more often than this; the last picture always redraws it.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The bar's width in characters between its brackets.
constexpr std::size_t kBarWidth = 24;

// Rounds to whole seconds: 42.4 gives "42 s", 125.4 gives "2:05", and an hour stays in minutes,
// 3700 giving "61:40".
std::string Duration(double seconds) {
  const long whole = std::lround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

BatchProgress::BatchProgress(std::size_t total, int fd, bool terminal)
    : total_(total), fd_(fd), terminal_(terminal) {}

std::string BatchProgress::Line(std::size_t done, std::size_t total,
                                std::chrono::steady_clock::duration elapsed) {
  // Integer division: 523 of 1000 fills 523 * 24 / 1000 = 12 marks; a total of 0 shows a full bar.
  const std::size_t filled = total ? done * kBarWidth / total : kBarWidth;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + std::string here.
  const std::string count = std::to_string(total);
  const std::string shown = std::to_string(done);
  std::string line(1, '[');
  line.append(filled, '#').append(kBarWidth - filled, '-').append("] ");
  // Pads the count to the total's width so the line keeps its length: 7 of 1000 gets three spaces;
  // the min keeps a longer `done` from underflowing.
  line.append(count.size() - std::min(count.size(), shown.size()), ' ');
  line.append(shown).append(1, '/').append(count);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Needs at least one picture and some time, so the rate never divides by zero.
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    char text[32];
    // Below 10 a second one decimal is shown: 2.34 gives "2.3/s", 812.4 gives "812/s".
    std::snprintf(text, sizeof text, rate < 10 ? "%.1f/s" : "%.0f/s", rate);
    line += std::string("  ") + text;
    // Time left is what remains over the rate: 477 left at 812/s is 0.59 s, shown "1 s"; once all
    // are done the elapsed time is shown instead.
    line += done < total ? "  " + Duration(static_cast<double>(total - done) / rate) + " left"
                         : "  " + Duration(seconds);
  }
  return line;
}

void BatchProgress::Write(const std::string& text) const {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error gone: the conversion still goes on
    at += static_cast<std::size_t>(n);
  }
}

void BatchProgress::Done(const std::string& picture, const std::string& failure) {
  const std::lock_guard<std::mutex> guard(lock_);
  // Counted first, so the line written includes this picture.
  ++done_;
  const auto now = std::chrono::steady_clock::now();
  if (!terminal_) {
    std::string text(1, '[');
    text.append(std::to_string(done_)).append(1, '/').append(std::to_string(total_));
    text.append("] ").append(picture).append(1, '\n');
    if (!failure.empty()) text += "brennixico-cli: " + failure + "\n";
    Write(text);
    return;
  }
  std::string text;
  // A failure stands on a line of its own above the bar.
  if (!failure.empty()) text += (drawn_ ? "\r\033[K" : "") + ("brennixico-cli: " + failure + "\n");
  if (!failure.empty() || done_ == total_ || now - lastDrawn_ >= kRedrawEvery || !drawn_) {
    text += "\r\033[K" + Line(done_, total_, now - start_);
    lastDrawn_ = now;
    drawn_ = true;
  }
  Write(text);
}

void BatchProgress::Finish() {
  const std::lock_guard<std::mutex> guard(lock_);
  // The newline is written only while a bar is on screen; clearing drawn_ makes a second Finish
  // write nothing.
  if (terminal_ && drawn_) Write("\n");
  drawn_ = false;
}
