#include "core/log_text.h"

#include "core/text_format.h"

namespace skribel {

std::string loggableText(std::string_view outside) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(outside.size());
  for (const char c : outside) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string withheldContent(std::string_view content) {
  return content.empty() ? std::string() : format("[withheld: %d bytes]", content.size());
}

}  // namespace skribel
