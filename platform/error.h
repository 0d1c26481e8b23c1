#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A numbered error raised by the libraries, with the source that raised it and an English
// description. The classes use the object-error base (0x80040000 + n); errors passed on from
// the platform use its small numbers (9, 13, 6, file errors).
class ClassError : public std::runtime_error {
 public:
  ClassError(std::int32_t number, std::string source, std::string description);

  std::int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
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

// Builds the platform error `number` with its standard description, raised from `className`.
ClassError MakePlatformError(std::int32_t number, const std::string& className);

// The running program's file name without folder and extension ("brennixico-cli").
const std::string& ProgramName();

// ProgramName() + "." + className, e.g. "brennixico.cFileIcon".
std::string ErrorSource(const std::string& className);
