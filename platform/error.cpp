/*
 * Builds the numbered errors the libraries throw. MakePlatformError pairs a platform number with
 * its standard text and a source of the form program.class, where the program name is read once
 * and then reused.
 */
#include "platform/error.h"

#include <filesystem>
#include <system_error>

// The description is also the runtime_error message, so what() gives the same text as
// Description().
ClassError::ClassError(std::int32_t number, std::string source, std::string description,
                       int systemError)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      systemError_(systemError) {}

const char* PlatformError::Description(std::int32_t number) {
  switch (number) {
    case kOverflow: return "Overflow";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kTypeMismatch: return "Type mismatch";
    case kFileNotFound: return "File not found";
    case kDeviceIOError: return "Device I/O error";
    case kPermissionDenied: return "Permission denied";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    // Any number not listed above, including the object-error numbers, gets this generic text.
    default: return "Application-defined or object-defined error";
  }
}

ClassError MakePlatformError(std::int32_t number, const std::string& className,
                             int systemError) {
  return ClassError(number, ErrorSource(className), PlatformError::Description(number),
                    systemError);
}

const std::string& ProgramName() {
  // Computed once, on the first call; later calls return the same string. When /proc/self/exe
  // cannot be read, the fixed name is used instead.
  static const std::string name = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("brennixico") : exe.stem().string();
  }();
  return name;
}

std::string ErrorSource(const std::string& className) { return ProgramName() + "." + className; }
