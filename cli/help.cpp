#include "cli/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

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

// Where the continuation lines of `line` start when it is wrapped to `width`.
std::size_t HangAt(const std::string& line, std::size_t width) {
  const std::size_t hang = HangingIndent(line);
  return hang > width / 2 ? line.find_first_not_of(' ') : hang;
}

// Whether `next` goes on with the paragraph whose lines hang at `hang`: as indented, and not a
// new option.
bool ContinuesAt(const std::string& next, std::size_t hang) {
  const std::size_t indent = next.find_first_not_of(' ');
  return indent != std::string::npos && indent == hang && next[indent] != '-';
}

void WrapLine(const std::string& line, std::size_t width, std::size_t hang, std::string& out) {
  if (line.size() <= width) {
    out += line + "\n";
    return;
  }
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
  const auto columns = static_cast<std::size_t>(std::max(width, kNarrowestWidth));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    // A line too long for the terminal is reflowed with the lines that go on with it, so its
    // paragraph is wrapped as one and no line is left holding a word or two.
    std::size_t hang = HangAt(line, columns);
    if (line.size() > columns) {
      // An option whose name fills its column, with one space before its description, shows
      // where the description hangs by the line under it.
      if (k + 1 < lines.size()) {
        const std::size_t below = lines[k + 1].find_first_not_of(' ');
        if (below != std::string::npos && below > hang && below <= columns / 2 &&
            lines[k + 1][below] != '-')
          hang = below;
      }
      for (; k + 1 < lines.size() && ContinuesAt(lines[k + 1], hang); ++k)
        line.append(" ").append(lines[k + 1], hang);
    }
    WrapLine(line, columns, hang, out);
  }
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}
