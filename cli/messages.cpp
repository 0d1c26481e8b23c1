#include "cli/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "picture/emf_records.h"
#include "picture/wmf_records.h"
#include "platform/error.h"

namespace {

bool SameWords(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string SystemText(int error) { return std::strerror(error); }

}  // namespace

std::string ErrorText(const std::exception& e) {
  const auto* classError = dynamic_cast<const ClassError*>(&e);
  if (!classError) return e.what();
  // Class errors carry big object-error numbers (shown in hex); platform errors small ones.
  const std::int32_t number = classError->Number();
  char text[16];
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
  return Compose(file, what, SameWords(reason, what) ? std::string() : reason, false);
}

std::string FailureText(const std::string& file, const std::exception& e,
                        const std::string& reason) {
  const auto* classError = dynamic_cast<const ClassError*>(&e);
  if (!classError) return FailureText(file, std::string(e.what()), reason);
  // "error 70: Permission denied" needs no "(Permission denied)" after it.
  const bool repeats = SameWords(reason, classError->Description());
  return Compose(file, ErrorText(e), repeats ? std::string() : reason, true);
}

void Fail(const std::string& file, const std::exception& e, const std::string& reason) {
  throw CliFailure(FailureText(file, e, reason));
}

void Fail(const std::string& file, const std::string& what, const std::string& reason) {
  throw CliFailure(FailureText(file, what, reason));
}

void PrintMessage(const std::string& text) {
  std::cout.flush();
  std::cerr << "brennixico-cli: " << text << "\n";
}

std::string ReadFailureReason(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemText(errno);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return folder ? SystemText(EISDIR) : std::string();
}

std::string WriteFailureReason(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return SystemText(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return SystemText(errno);
  } else if (errno != ENOENT) {
    return SystemText(errno);  // a path through a file, a loop of links...
  }
  // The new contents are written beside the file and renamed over it: the folder must take a
  // new file.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = std::filesystem::path(".");
  if (::stat(folder.c_str(), &st) != 0) return SystemText(errno);
  if (!S_ISDIR(st.st_mode)) return SystemText(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return SystemText(errno);
  // The permission bits allow it (or do not bind this user); making a file shows what the
  // system says.
  std::string probe = (folder / ".brennixico-cli-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return SystemText(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string DescribeContent(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::vector<std::uint8_t> head(512);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  if (head.empty()) return "an empty file";

  const QByteArray format = QImageReader::imageFormat(QString::fromStdString(path));
  if (format == "jpeg") return "a JPEG picture";
  if (format == "png") return "a PNG picture";
  if (format == "gif") return "a GIF picture";
  if (format == "bmp") return "a BMP picture";
  if (LooksLikeWmf(head)) return "a WMF metafile";
  if (LooksLikeEmf(head)) return "an EMF metafile";
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return "a Windows program or library";
  if (!format.isEmpty()) return "a picture of the kind '" + format.toStdString() + "'";
  const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  });
  if (text) return "a text file";
  return {};
}

void QuietToolkitNotes() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) PrintMessage(message.toStdString());
  });
}
