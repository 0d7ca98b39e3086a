#include "gui/common/shown_text.h"

#include <cstdio>

#include "core/log_text.h"
#include "core/utf8.h"

namespace skribel {

namespace {

bool breaksOrReorders(char32_t c) {
  return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shownPhoneUtf8(std::string_view outside) {
  const bool cut = outside.size() > kShownPhoneTextBytes;
  // A cut inside a character leaves bytes that are not UTF-8; they are escaped like any other.
  const std::string escaped = loggableText(outside.substr(0, kShownPhoneTextBytes));
  std::string shown;
  shown.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size();) {
    const utf8::Decoded d = utf8::decode(escaped, i);
    if (breaksOrReorders(d.codePoint)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(d.codePoint));
      shown += escape;
    } else {
      shown.append(escaped, i, d.width);
    }
    i += d.width;
  }
  if (cut) shown += "\u2026";
  return shown;
}

}  // namespace skribel
