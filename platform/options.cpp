/*
 * Splits a program's arguments into options and operands against a table of known options, and
 * checks option values as numbers, turning every wrong use into a UsageError with a ready message.
 * ParseArgs looks each argument up with FindLong or FindShort and records the option's long name,
 * its spelling and its index in the table. It takes the value from the same argument or from the
 * next one. An unknown long option gets a suggestion that EditDistance and NearestWord pick from
 * every name and alias. ParseInt and ParseChoice check the values afterwards.
 */
#include "platform/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The option's name or, when it has one, its alias; the first match in the table wins, so a later
// duplicate is never found.
const KnownOption* FindLong(std::span<const KnownOption> known, std::string_view name) {
  for (const auto& option : known) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// The zero test keeps options without a short form from matching a NUL character in the argument.
const KnownOption* FindShort(std::span<const KnownOption> known, char name) {
  for (const auto& option : known) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

// "; did you mean --profile?" for a long option that is a slip away from a known one.
std::string Suggestion(std::span<const KnownOption> known, std::string_view spelled) {
  // Only "--" spellings get a suggestion; a mistyped "-x" or "-name" gets none.
  if (!spelled.starts_with("--")) return {};
  std::vector<std::string_view> names;
  for (const auto& option : known) {
    names.push_back(option.name);
    if (!option.alias.empty()) names.push_back(option.alias);
  }
  const std::string_view nearest = NearestWord(spelled.substr(2), names);
  return nearest.empty() ? std::string() : "; did you mean --" + std::string(nearest) + "?";
}

}  // namespace

// Example: "szie" and "size" differ by one swap, so 1 rather than two substitutions; "colours" to
// "colors" is one deletion. The table is (a+1) by (b+1), so its memory grows with the product of
// the lengths.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: a swap of two neighbouring letters is one slip, as typed.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string_view NearestWord(std::string_view word, std::span<const std::string_view> candidates) {
  std::string_view best;
  std::size_t bestDistance = 0;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    // Strict less-than: among equally near candidates the first in the list stays.
    if (best.empty() || distance < bestDistance) best = candidate, bestDistance = distance;
  }
  // A slip of one letter in a short word, two in a longer one; a prefix counts too ("--siz").
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  // Example: "prof" is 3 away from "profile", beyond the 1 allowed for a four-letter word, yet it
  // is a prefix, so "profile" is returned. The prefix test looks only at the nearest candidate.
  if (!best.empty() && (bestDistance <= allowed ||
                        (word.size() >= 3 && best.starts_with(word))))
    return best;
  return {};
}

bool IsHelpFlag(std::string_view arg) { return arg == "--help" || arg == "-h"; }
bool IsVersionFlag(std::string_view arg) { return arg == "--version" || arg == "-V"; }

bool ParsedArgs::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const GivenOption& o) { return o.name == name; });
}

ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const KnownOption> known) {
  ParsedArgs parsed;
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", anything after "--" and anything not starting with a dash are operands.
    if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    const KnownOption* option = nullptr;
    std::string spelled;
    std::optional<std::string> attached;  // a value written into the same argument
    const auto equals = arg.find('=');
    // Without '=', equals - 1 wraps to npos - 1 and substr takes the rest, so "-platform" gives
    // "platform"; "-platform=x" stops before the '='.
    const std::string_view word = std::string_view(arg).substr(1, equals - 1);
    if (arg[1] == '-') {
      spelled = arg.substr(0, equals);
      option = FindLong(known, std::string_view(spelled).substr(2));
      if (equals != std::string::npos) attached = arg.substr(equals + 1);
    } else if (const KnownOption* single = FindLong(known, word);
               single && single->singleDash && word.size() > 1) {
      // "-platform offscreen": a long name that is also written with one dash.
      option = single;
      spelled = arg.substr(0, equals);
      if (equals != std::string::npos) attached = arg.substr(equals + 1);
    } else {
      // Short form: "-s32" gives option 's' with "32" attached, and "-s=32" attaches "=32" with
      // the '=' included.
      spelled = arg.substr(0, 2);
      option = FindShort(known, arg[1]);
      if (arg.size() > 2) attached = arg.substr(2);
      // "-ab" is only ever a short option with its value; flags are not bundled.
      if (option && !option->takesValue && attached) option = nullptr, spelled = arg;
    }
    if (!option) throw UsageError("unknown option " + spelled + Suggestion(known, spelled));
    // The table index comes from pointer difference, which is why both overloads hand over one
    // contiguous table.
    GivenOption given{option->name, spelled, {}, static_cast<std::size_t>(option - known.data())};
    if (option->takesValue) {
      if (attached) {
        given.value = *attached;
      } else {
        if (i + 1 >= args.size()) throw UsageError("option " + spelled + " needs a value");
        // The next argument is the value whatever it looks like, so "--size --help" takes "--help"
        // as the size.
        given.value = args[++i];
      }
    } else if (attached) {
      // Even an empty attached value is refused: "--verbose=" fails here.
      throw UsageError("option " + spelled + " takes no value, not '" + *attached + "'");
    }
    parsed.options.push_back(std::move(given));
  }
  return parsed;
}

ParsedArgs ParseArgs(std::span<const std::string> args, std::initializer_list<KnownOption> known) {
  return ParseArgs(args, std::span<const KnownOption>(known.begin(), known.size()));
}

int ParseInt(std::string_view text, int lo, int hi, std::string_view what) {
  int value = 0;
  // from_chars takes no leading '+' or spaces and the whole text must be used, so "12abc", " 12"
  // and "" fail; a number beyond int sets ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    // When the bounds are the whole int range, the message leaves the range out.
    const bool anyNumber =
        lo == std::numeric_limits<int>::min() && hi == std::numeric_limits<int>::max();
    throw UsageError(
        std::string(what) +
        (anyNumber ? " must be a whole number"
                   : " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi)) +
        ", not '" + std::string(text) + "'");
  }
  return value;
}

int ParseChoice(std::string_view text, std::initializer_list<int> allowed, std::string_view what,
                std::string_view note) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool whole = ec == std::errc() && end == text.data() + text.size();
  if (whole && std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return value;
  std::string list;
  std::size_t n = 0;
  for (const int choice : allowed) {
    // Nothing goes before the first choice, " or " before the last and ", " elsewhere, so {16, 32,
    // 48} reads "16, 32 or 48".
    list += n == 0 ? "" : n + 1 == allowed.size() ? " or " : ", ";
    list += std::to_string(choice);
    ++n;
  }
  if (!note.empty()) list.append(" ").append(note);
  throw UsageError(std::string(what) + " must be " + list + ", not '" + std::string(text) + "'");
}
