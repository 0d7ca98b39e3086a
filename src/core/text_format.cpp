#include "core/text_format.h"

#include "core/utf8.h"

namespace skribel {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, char prefix, unsigned value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}
}  // namespace

std::string escapeText(std::string_view text, bool escapeQuotes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    const char32_t c = d.codePoint;
    if (!d.valid) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[i]), 2);
    } else if ((c == '"' && escapeQuotes) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\a') {
      out += "\\a";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\v') {
      out += "\\v";
    } else if (c < 0x20 || c == 0x7F) {
      appendHexEscape(out, 'x', c, 2);
    } else if (c >= 0x80 && c < 0xA0) {
      appendHexEscape(out, 'u', c, 4);
    } else {
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

std::string quoteText(std::string_view text) { return '"' + escapeText(text, true) + '"'; }

namespace detail {

std::string substitute(std::string_view pattern, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(pattern.size() + 16 * count);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    const char verb = pattern[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == count) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    } else if (verb == 'q') {
      out += quoteText(args[next++]);
    } else {
      out += args[next++];
    }
  }
  return out;
}

}  // namespace detail
}  // namespace skribel
