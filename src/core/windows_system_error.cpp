#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/system_error.h"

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

}  // namespace skribel
