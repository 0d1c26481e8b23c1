#include "cli/messages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "picture/emf_records.h"
#include "picture/pictures.h"
#include "picture/wmf_records.h"
#include "platform/error.h"

namespace {

bool SameWords(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string SystemText(int error) { return std::strerror(error); }

// The code of the failed system call an error carries; 0 when it carries none.
int CarriedSystemError(const std::exception& e) {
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
                        const std::string& given) {
  // The system's word on a failed call the error carries comes first, then the caller's.
  std::string reason = SystemReason(CarriedSystemError(e));
  if (std::string_view(e.what()).find(reason) != std::string_view::npos) reason.clear();  // said
  if (!given.empty()) reason += (reason.empty() ? "" : "; ") + given;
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

std::string SystemReason(int error) { return error != 0 ? SystemText(error) : std::string(); }

std::string DescribeContent(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 512));
  if (head.empty()) return "an empty file";

  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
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
