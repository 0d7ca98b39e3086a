#include "net/http_message.h"

#include <algorithm>
#include <cctype>

namespace skribel {

namespace {
bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view firstValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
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
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

}  // namespace skribel
