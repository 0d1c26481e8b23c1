#include "platform/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace {

const KnownOption* FindLong(std::span<const KnownOption> known, std::string_view name) {
  for (const auto& option : known) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

const KnownOption* FindShort(std::span<const KnownOption> known, char name) {
  for (const auto& option : known) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

}  // namespace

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
      spelled = arg.substr(0, 2);
      option = FindShort(known, arg[1]);
      if (arg.size() > 2) attached = arg.substr(2);
      // "-ab" is only ever a short option with its value; flags are not bundled.
      if (option && !option->takesValue && attached) option = nullptr, spelled = arg;
    }
    if (!option) throw UsageError("unknown option " + spelled);
    GivenOption given{option->name, spelled, {}, static_cast<std::size_t>(option - known.data())};
    if (option->takesValue) {
      if (attached) {
        given.value = *attached;
      } else {
        if (i + 1 >= args.size()) throw UsageError("option " + spelled + " needs a value");
        given.value = args[++i];
      }
    } else if (attached) {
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
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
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
    list += n == 0 ? "" : n + 1 == allowed.size() ? " or " : ", ";
    list += std::to_string(choice);
    ++n;
  }
  if (!note.empty()) list.append(" ").append(note);
  throw UsageError(std::string(what) + " must be " + list + ", not '" + std::string(text) + "'");
}
