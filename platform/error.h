#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A numbered error raised by the libraries, with the source that raised it and an English
// description. The classes use the object-error base (0x80040000 + n); errors passed on from
// the platform use its small numbers (9, 13, 6, file errors). Where the failure came from a
// system call (a file that could not be opened, written or renamed), the error also carries the
// system's error code, so that a caller can word the cause without asking the system again.
class ClassError : public std::runtime_error {
 public:
  ClassError(std::int32_t number, std::string source, std::string description,
             int systemError = 0);

  std::int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }
  // The system's error code (errno) of the failed call; 0 when the failure had none.
  int SystemError() const { return systemError_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
  int systemError_;
};

// Platform error numbers the classes pass on.
namespace PlatformError {
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kDeviceIOError = 57;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccessError = 75;
inline constexpr std::int32_t kPathNotFound = 76;

// The platform's standard description of one of the numbers above.
const char* Description(std::int32_t number);
}  // namespace PlatformError

// Builds the platform error `number` with its standard description, raised from `className`,
// carrying `systemError` (errno) when a system call failed.
ClassError MakePlatformError(std::int32_t number, const std::string& className,
                             int systemError = 0);

// The running program's file name without folder and extension ("brennixico-cli").
const std::string& ProgramName();

// ProgramName() + "." + className, e.g. "brennixico.cFileIcon".
std::string ErrorSource(const std::string& className);
