/*
 * Builds the program's messages and prints them to standard error. FailureText composes "file:
 * what (reason)" lines: the system's text for an error code an exception carries comes first, and
 * class errors are put in plain words, with their numbers shown only under -v. Fail and
 * FailWriting throw the result as a CliFailure for main to print. A process-wide atomic verbosity,
 * set by SetVerbosity, decides whether PrintNote prints and whether VerboseDetail adds the class's
 * own error text.
 */
#include "cli/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "icon/cFileIcon.h"
#include "picture/emf_records.h"
#include "picture/pictures.h"
#include "picture/qt_module.h"
#include "picture/wmf_records.h"
#include "platform/error.h"

namespace {

std::atomic<Verbosity> verbosity{Verbosity::kNormal};

bool SameWords(const std::string& a, const std::string& b) {
  // Byte-by-byte comparison through std::tolower; strings of different lengths never match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string SystemText(int error) { return std::strerror(error); }

// The code of the failed system call an error carries; 0 when it carries none.
int CarriedSystemError(const std::exception& e) {
  // The types are tried in order and the first that matches gives the code; any other exception
  // gives 0.
  if (const auto* c = dynamic_cast<const ClassError*>(&e)) return c->SystemError();
  if (const auto* p = dynamic_cast<const PictureError*>(&e)) return p->SystemError();
  if (const auto* c = dynamic_cast<const ConvertError*>(&e)) return c->SystemError();
  return 0;
}

}  // namespace

std::string ErrorText(const std::exception& e) {
  const auto* classError = dynamic_cast<const ClassError*>(&e);
  if (!classError) return e.what();
  // Class errors carry big object-error numbers (shown in hex); platform errors small ones.
  const std::int32_t number = classError->Number();
  char text[16];
  // Numbers from 0 to 65535 print in decimal, as in "error 9: ...". Anything else, negative values
  // included, prints as eight hex digits, so -1 gives 0xFFFFFFFF.
  if (number >= 0 && number < 0x10000) {
    std::snprintf(text, sizeof text, "%d", number);
  } else {
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
  }
  return std::string("error ") + text + ": " + classError->Description();
}

namespace {

// `what` is a class's own text when `fixed`: it stays as it is, and our reason follows it.
std::string Compose(const std::string& file, const std::string& what, const std::string& reason,
                    bool fixed) {
  std::string text;
  // The file is not put in front when the text already quotes it in double or single quotes, so
  // "a.ico" never appears twice.
  const bool named = what.find('"' + file + '"') != std::string::npos ||
                     what.find('\'' + file + '\'') != std::string::npos;
  if (!file.empty() && !named) text = file + ": ";
  text += what;
  const std::string& why = reason;
  if (why.empty()) return text;
  // A text of ours that ends in its own bracketed reason takes the rest in the same brackets.
  if (!fixed && text.back() == ')') {
    text.insert(text.size() - 1, "; " + why);
  } else {
    text += " (" + why + ")";
  }
  return text;
}

}  // namespace

std::string FailureText(const std::string& file, const std::string& what,
                        const std::string& reason) {
  // A reason that only repeats the text, ignoring case, is dropped.
  return Compose(file, what, SameWords(reason, what) ? std::string() : reason, false);
}

namespace {

// A class error in plain words: what went wrong, and what the class said of why, where that
// adds anything. The numbers and the class's own texts are for -v.
struct Plain {
  std::string text;
  std::string reason;
};

Plain PlainClassText(const ClassError& e) {
  const std::string& d = e.Description();
  const auto said = [&](std::string_view part) { return d.find(part) != std::string::npos; };
  // Platform error numbers are tried first; any other number is matched against the icon class's
  // range below.
  switch (e.Number()) {
    case PlatformError::kSubscriptOutOfRange:
      return {"there is no such entry", {}};
    case PlatformError::kTypeMismatch:
      return {"a line that should hold a number holds something else", {}};
    case PlatformError::kOverflow:
      return {"a number is too large", {}};
    case PlatformError::kFileNotFound:
    case PlatformError::kPathNotFound:
      return {"cannot read the file", {}};
    case PlatformError::kPermissionDenied:
    case PlatformError::kPathFileAccessError:
    case PlatformError::kDeviceIOError:
      return {"cannot use the file", {}};
    default:
      break;
  }
  // Icon class errors are numbered from kErrorBase, and the offset picks the case. For some cases
  // the wording of the description picks a finer message.
  switch (e.Number() - cFileIcon::kErrorBase) {
    case 1049:
      return {"the icon has an image of that size and depth already", {}};
    case 1050:
      if (said("not icon type")) return {"not an icon file", {}};
      if (said("no images")) return {"not an icon file", "it holds no images"};
      if (said("Directory")) return {"the icon file is damaged", "its directory is cut short"};
      if (said("Images Array")) return {"the icon file is damaged", "an image lies outside the file"};
      return {"the icon file cannot be read", {}};
    case 1051:
      return {"no file name was given", {}};
    case 1052:
      if (said("no images")) return {"the icon has no images to write", {}};
      return {"cannot write the file", {}};
    case 1053:
      return {"cannot write the file", {}};
    case 1054:
      return {"cannot read the program", {}};
    case 1055:
      return {"there is no such icon group", {}};
    case 1056:
    case 1057:
      return {"the icon group cannot be read", {}};
    default:
      // Any unlisted number keeps the class's own description as the text.
      return {d, {}};
  }
}

std::string Joined(const std::string& a, const std::string& b) {
  // An empty first part, or one equal to the second, is dropped, so a reason is never repeated:
  // "x" and "x" give "x", while "a" and "b" give "a; b".
  if (a.empty() || a == b) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

}  // namespace

std::string FailureText(const std::string& file, const std::exception& e,
                        const std::string& given) {
  // The system's word on a failed call the error carries comes first, then the caller's.
  std::string reason = SystemReason(CarriedSystemError(e));
  // The system text is dropped when what() already contains it.
  if (std::string_view(e.what()).find(reason) != std::string_view::npos) reason.clear();  // said
  reason = Joined(reason, given);
  const auto* classError = dynamic_cast<const ClassError*>(&e);
  if (!classError) return FailureText(file, std::string(e.what()), reason);
  const Plain plain = PlainClassText(*classError);
  // The class's plain reason comes before the system's and the caller's; VerboseDetail appends the
  // class's number and text, under -v only.
  std::string text = FailureText(file, plain.text, Joined(plain.reason, reason));
  return text + VerboseDetail(e);
}

std::string VerboseDetail(const std::exception& e) {
  if (verbosity != Verbosity::kVerbose || !dynamic_cast<const ClassError*>(&e)) return {};
  return " [" + ErrorText(e) + "]";
}

void Fail(const std::string& file, const std::exception& e, const std::string& reason) {
  throw CliFailure(FailureText(file, e, reason));
}

void Fail(const std::string& file, const std::string& what, const std::string& reason) {
  throw CliFailure(FailureText(file, what, reason));
}

int SystemErrorOf(const std::exception& e) { return CarriedSystemError(e); }

void FailWriting(const std::string& file, const std::exception& e) {
  const int error = CarriedSystemError(e);
  // An error with neither a system code nor a class origin carries words of ours and is reported
  // as it reads. Anything else becomes "cannot write the file", with the system's reason when
  // there is one.
  if (error == 0 && !dynamic_cast<const ClassError*>(&e)) Fail(file, e);  // our own words
  throw CliFailure(FailureText(file, "cannot write the file", SystemReason(error)) +
                   VerboseDetail(e));
}

void PrintMessage(const std::string& text) {
  // Standard output is flushed first, so earlier output comes before the message when both streams
  // share a terminal or a file.
  std::cout.flush();
  std::cerr << "brennixico-cli: " << text << "\n";
}

void SetVerbosity(Verbosity v) { verbosity = v; }
Verbosity CurrentVerbosity() { return verbosity; }

void PrintNote(const std::string& text) {
  // Notes show at the normal and verbose levels; only -q silences them. Failures printed through
  // PrintMessage always show.
  if (verbosity != Verbosity::kQuiet) PrintMessage(text);
}

// Code 0 gives an empty reason, so FailureText adds no brackets.
std::string SystemReason(int error) { return error != 0 ? SystemText(error) : std::string(); }

void QuietToolkitNotes() {
  // Registers a callback that gives the Qt picture module PrintMessage for its notes; main calls
  // this first, before any command runs.
  OnQtPictureModuleLoaded([](const QtPictureModule& module) { module.QuietNotes(PrintMessage); });
}
