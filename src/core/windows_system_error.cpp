#include "core/windows_system_error.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/system_error.h"
#include "core/text_format.h"

namespace skribel {

namespace {
// The C runtime names only the classic errors (ENOENT, EACCES...) and calls the POSIX additions
// that Winsock's errors map to "Unknown error": those read as on Linux, so that a log line
// reads the same on every system.
const char* socketErrorText(int errnum) {
  switch (errnum) {
    case EADDRINUSE:
      return "address already in use";
    case EADDRNOTAVAIL:
      return "cannot assign requested address";
    case EAFNOSUPPORT:
      return "address family not supported by protocol";
    case EPROTONOSUPPORT:
      return "protocol not supported";
    case ECONNRESET:
      return "connection reset by peer";
    case ENOBUFS:
      return "no buffer space available";
    case EWOULDBLOCK:
      return "resource temporarily unavailable";
    default:
      return nullptr;
  }
}
}  // namespace

std::string systemErrorText(int errnum) {
  if (const char* text = socketErrorText(errnum)) return text;
  char buffer[256] = {};
  if (::strerror_s(buffer, sizeof buffer, errnum) != 0) return "unknown error";
  std::string text = buffer;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string windowsErrorText(unsigned long error) {
  char text[256] = {};
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) return format("error %d", error);
  return message;
}

Error windowsError(std::string_view operation, unsigned long error) {
  return Error(std::string(operation) + ": " + windowsErrorText(error));
}

}  // namespace skribel
