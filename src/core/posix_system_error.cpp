#include <cctype>
#include <cstring>

#include "core/system_error.h"

namespace skribel {

namespace {
// strerror_r comes in two forms: the XSI one fills the buffer and returns a status, the GNU
// one returns the text, which may be a static string rather than the buffer.
[[maybe_unused]] const char* strerrorText(int status, const char* buffer) {
  return status == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* strerrorText(const char* text, const char*) { return text; }
}  // namespace

std::string systemErrorText(int errnum) {
  char buffer[256] = {};
  std::string text = strerrorText(::strerror_r(errnum, buffer, sizeof buffer), buffer);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace skribel
