#include "cli/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr int kDefaultWidth = 80;
// Narrower than this, wrapping under a description column would leave a word a line.
constexpr int kNarrowestWidth = 40;

// Where a line's continuation lines start: under the words after an option's names ("  -o,
// --output OUT   the file..."), else under its own first word.
std::size_t HangingIndent(const std::string& line) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return 0;
  // A list entry ("  info      list the images ...") continues under its description.
  const std::size_t firstGap = line.find("  ", indent);
  if (line[indent] != '-' && firstGap != std::string::npos && firstGap < 24 &&
      line.find(' ', indent) == firstGap) {
    const std::size_t words = line.find_first_not_of(' ', firstGap);
    if (words != std::string::npos) return words;
  }
  if (line[indent] == '-' || line.compare(indent, 14, "brennixico-cli") == 0) {
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string::npos) {
      const std::size_t words = line.find_first_not_of(' ', gap);
      if (words != std::string::npos) return words;
    }
    // A synopsis continues under its arguments.
    if (line[indent] != '-') {
      const std::size_t space = line.find(' ', indent + 15);
      if (space != std::string::npos) return space + 1;
    }
  }
  return indent;
}

void WrapLine(const std::string& line, std::size_t width, std::string& out) {
  if (line.size() <= width) {
    out += line + "\n";
    return;
  }
  std::size_t hang = HangingIndent(line);
  if (hang > width / 2) hang = line.find_first_not_of(' ');
  std::string current;
  std::size_t at = 0;
  // The leading blanks and the option column stay as written.
  const std::size_t firstWord = line.find_first_not_of(' ');
  current = line.substr(0, firstWord);
  at = firstWord;
  bool lineHasWord = false;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    const std::string word = line.substr(at, end - at);
    std::size_t next = line.find_first_not_of(' ', end);
    if (next == std::string::npos) next = line.size();
    const std::string gap = line.substr(end, next - end);
    if (lineHasWord && current.size() + word.size() > width) {
      while (!current.empty() && current.back() == ' ') current.pop_back();
      out += current + "\n";
      current = std::string(hang, ' ');
    }
    current += word;
    lineHasWord = true;
    if (current.size() + gap.size() <= width) current += gap;
    at = next;
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  out += current + "\n";
}

}  // namespace

int HelpWidth() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<int>(size.ws_col, kNarrowestWidth);
  return kDefaultWidth;
}

std::string WrapHelp(const std::string& text, int width) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    WrapLine(line, static_cast<std::size_t>(std::max(width, kNarrowestWidth)), out);
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}
