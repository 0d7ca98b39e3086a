#include "net/response_wire.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace skribel {

namespace {

void appendNumber(std::string& out, std::size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out += ": ";
  out.append(value);
  out += "\r\n";
}

// The date of the current second, formatted once per second and thread: every response
// carries it.
std::string_view currentHttpDate() {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    cached = httpDate(now);
    cachedSecond = now;
  }
  return cached;
}

}  // namespace

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return {};
  }
}

std::string httpDate(std::time_t time) {
  // Fixed English names: strftime would follow the locale, which the GUI toolkit sets.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

void appendResponse(std::string& out, const HttpResponse& response, ConnectionHeader connection,
                    bool headRequest) {
  out += "HTTP/1.1 ";
  appendNumber(out, static_cast<std::size_t>(response.status));
  out += ' ';
  out.append(reasonPhrase(response.status));
  out += "\r\n";
  bool hasDate = false;
  for (const auto& [name, value] : response.headers) {
    // The server frames the body itself.
    if (sameHeaderName(name, "Content-Length") || sameHeaderName(name, "Transfer-Encoding"))
      continue;
    hasDate = hasDate || sameHeaderName(name, "Date");
    appendHeader(out, name, value);
  }
  if (!hasDate) appendHeader(out, "Date", currentHttpDate());
  out += "Content-Length: ";
  appendNumber(out, response.body.size());
  out += "\r\n";
  if (connection == ConnectionHeader::close) out += "Connection: close\r\n";
  if (connection == ConnectionHeader::keepAlive) out += "Connection: keep-alive\r\n";
  out += "\r\n";
  if (!headRequest) out += response.body;
}

}  // namespace skribel
