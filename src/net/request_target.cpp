#include "net/request_target.h"

namespace skribel {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool isScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// pchar and "/" of RFC 3986, less "%", which always starts an escape.
bool mayStandInPath(unsigned char c) {
  if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return Error("invalid escape in request target");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

Result<RequestTarget> parseRequestTarget(std::string_view target) {
  // What the HTTP parser lets through already; checked again because the query goes back to
  // clients unchanged, in the "Location" of a redirect.
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
      return Error("invalid character in request target");
    }
  }
  std::string_view pathAndQuery;
  if (target.starts_with('/')) {
    pathAndQuery = target;
  } else {
    const std::size_t separator = target.find("://");
    if (separator == std::string_view::npos || !isScheme(target.substr(0, separator))) {
      return Error("invalid request target");
    }
    const std::string_view afterScheme = target.substr(separator + 3);
    const std::size_t pathStart = afterScheme.find_first_of("/?");
    if (pathStart != std::string_view::npos) pathAndQuery = afterScheme.substr(pathStart);
  }

  RequestTarget parsed;
  std::string_view rawPath = pathAndQuery;
  if (const std::size_t q = pathAndQuery.find('?'); q != std::string_view::npos) {
    rawPath = pathAndQuery.substr(0, q);
    parsed.query = std::string(pathAndQuery.substr(q + 1));
  }
  Result<std::string> path = percentDecode(rawPath);
  if (!path) return path.error();
  parsed.path = std::move(path).value();
  return parsed;
}

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (mayStandInPath(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace skribel
