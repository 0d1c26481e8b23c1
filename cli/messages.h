#pragma once

// How brennixico-cli words what went wrong. Every failure line has one shape:
//
//   brennixico-cli: FILE: error NUMBER: TEXT (REASON)
//
// FILE is the file the failure is about; NUMBER and TEXT are the class's own where a class
// raised the error; REASON is the system's or a library's word on why. Pieces that are not known
// are left out. Commands build their failures here and nowhere else.

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

// A failure already worded by FailureText; main prints it after "brennixico-cli: ".
class CliFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words for a failure about `file`: the exception's number and text, then `reason` and the
// libraries' messages caught since the last ForgetLibraryMessages, in brackets. A reason that
// only repeats the text is left out, and so is the file when the text already names it.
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

// The system's reason why `path` cannot be read, or written as a whole new file, just now:
// "No such file or directory", "Permission denied", "Is a directory"... "" when it sees none.
std::string ReadFailureReason(const std::string& path);
std::string WriteFailureReason(const std::string& path);

// What the file looks like from its first bytes, for telling a user what they gave instead of
// what was expected: "a JPEG picture", "a Windows program or library", "a text file", "an empty
// file"; "" when nothing is recognised.
std::string DescribeContent(const std::string& path);

// Libraries print their own lines about a file they cannot read (libpng's "Read Error" through
// Qt's image readers, Qt's warnings). Those are caught instead of shown, and join the failure
// line of the file they were about. CatchLibraryMessages installs the catcher, once, before
// any library work; ForgetLibraryMessages drops what was caught, before a new file is begun.
void CatchLibraryMessages();
void ForgetLibraryMessages();

// While it lives, what libraries write straight to standard error is caught as well and joins
// the library messages: Qt's PNG reader leaves libpng to print its errors ("libpng error: Read
// Error") itself. Standard error is diverted into a temporary file meanwhile; a sanitizer's
// report still reaches the real one.
//
// Only one diverts at a time: one made while another lives does nothing, so a batch whose
// pictures are converted side by side holds one for the whole run. What libraries print
// straight to standard error then cannot be told apart by picture and is dropped; what they
// say through Qt still joins its own picture's failure line.
class LibraryOutputCatcher {
 public:
  LibraryOutputCatcher();
  ~LibraryOutputCatcher();
  LibraryOutputCatcher(const LibraryOutputCatcher&) = delete;
  LibraryOutputCatcher& operator=(const LibraryOutputCatcher&) = delete;

 private:
  int saved_ = -1;               // the real standard error
  std::FILE* caught_ = nullptr;  // the file that stands in for it
};

// Where standard error really goes while a catcher lives: for lines the user must see then.
int RealStandardError();
