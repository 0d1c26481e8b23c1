#pragma once

// How brennixico-cli words what went wrong. Every failure line has one shape:
//
//   brennixico-cli: FILE: error NUMBER: TEXT (REASON)
//
// FILE is the file the failure is about; NUMBER and TEXT are the class's own where a class
// raised the error; REASON is the system's or a library's word on why. Pieces that are not known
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

// The words for a failure about `file`: the exception's number and text, then in brackets the
// system's reason where the error carries the code of a failed system call, and `reason`. A reason that only repeats the text is left out, and so is the file when the text
// already names it. What codec libraries said about a picture is in the picture's own error.
std::string FailureText(const std::string& file, const std::exception& e,
                        const std::string& reason = {});
std::string FailureText(const std::string& file, const std::string& what,
                        const std::string& reason = {});
[[noreturn]] void Fail(const std::string& file, const std::exception& e,
                       const std::string& reason = {});
[[noreturn]] void Fail(const std::string& file, const std::string& what,
                       const std::string& reason = {});

// "error 9: Subscript out of range", "error 0x8004041A: Failed to load icon: ...", or the
// exception's own text when no class raised it.
std::string ErrorText(const std::exception& e);

// Prints "brennixico-cli: " and `text` as one line on standard error, after what standard
// output holds so far.
void PrintMessage(const std::string& text);

// The system's words for an error code (errno): "No such file or directory"; "" for 0.
std::string SystemReason(int error);

// What a file's bytes look like, for telling a user what they gave instead of what was
// expected: "a JPEG picture", "a Windows program or library", "a text file", "an empty file";
// "" when nothing is recognised.
std::string DescribeContent(std::span<const std::uint8_t> bytes);

// What the toolkit says of itself outside any picture's load ("QStandardPaths: XDG_RUNTIME_DIR
// not set" as the offscreen platform starts for a metafile's fonts) is its own business, not the
// user's: it is kept quiet, but for critical and fatal messages. What codec libraries say while a
// picture loads joins that picture's error in the loader either way.
void QuietToolkitNotes();
