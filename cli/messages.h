#pragma once

// How brennixico-cli words what went wrong. Every failure is one plain sentence:
//
//   brennixico-cli: FILE: WHAT WENT WRONG (REASON) [error NUMBER: TEXT]
//
// FILE is the file the failure is about; REASON is the system's or a library's word on why;
// the bracketed NUMBER and TEXT are a class's own, shown with -v only. Pieces that are not known
// are left out. Commands build their failures here and nowhere else.

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

// A failure already worded by FailureText; main prints it after "brennixico-cli: ".
class CliFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words for a failure about `file`: a class error in plain words (its number and text only
// with -v), then in brackets the system's reason where the error carries the code of a failed
// system call, and `reason`. A reason that only repeats the text is left out, and so is the
// file when the text already names it. What codec libraries said about a picture is in the
// picture's own error.
std::string FailureText(const std::string& file, const std::exception& e,
                        const std::string& reason = {});
std::string FailureText(const std::string& file, const std::string& what,
                        const std::string& reason = {});
[[noreturn]] void Fail(const std::string& file, const std::exception& e,
                       const std::string& reason = {});
[[noreturn]] void Fail(const std::string& file, const std::string& what,
                       const std::string& reason = {});

// " [error 70: Permission denied]" for a class error with -v, to follow a sentence of our own
// about it; "" otherwise.
std::string VerboseDetail(const std::exception& e);

// The system's error code (errno) an error carries from a failed call; 0 when it carries none.
int SystemErrorOf(const std::exception& e);

// "FILE: cannot write the file (REASON)", the same for every writer that failed on `file`.
[[noreturn]] void FailWriting(const std::string& file, const std::exception& e);

// "error 9: Subscript out of range", "error 0x8004041A: Failed to load icon: ...", or the
// exception's own text when no class raised it.
std::string ErrorText(const std::exception& e);

// Prints "brennixico-cli: " and `text` as one line on standard error, after what standard
// output holds so far.
void PrintMessage(const std::string& text);

// How much the commands say: errors only (-q, --quiet), the usual, or the classes' own error
// numbers and texts besides (-v, --verbose).
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// A remark that is no failure (something dropped, a harmless oddity): as PrintMessage, but not
// with --quiet.
void PrintNote(const std::string& text);

// The system's words for an error code (errno): "No such file or directory"; "" for 0.
std::string SystemReason(int error);


// What the toolkit says of itself outside any picture's load ("QStandardPaths: XDG_RUNTIME_DIR
// not set" as the offscreen platform starts for a metafile's fonts) is its own business, not the
// user's: it is kept quiet, but for critical and fatal messages. What codec libraries say while a
// picture loads joins that picture's error in the loader either way.
void QuietToolkitNotes();
