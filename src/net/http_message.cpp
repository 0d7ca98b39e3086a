#include "net/http_message.h"

#include <algorithm>

namespace skribel {

bool sameHeaderName(std::string_view a, std::string_view b) {
  // ASCII only: std::tolower would follow the locale, which the GUI toolkit sets.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

namespace {
std::string_view firstValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (sameHeaderName(key, name)) return value;
  }
  return {};
}
}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  return firstValue(headers, name);
}

std::string_view HttpResponse::header(std::string_view name) const {
  return firstValue(headers, name);
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
  removeHeader(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpResponse::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return sameHeaderName(h.first, name); });
}

}  // namespace skribel
