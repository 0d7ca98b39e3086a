#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace skribel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request as the routes see it, read whole before its handler runs.
struct HttpRequest {
  std::string method;   // as sent, letter case kept
  std::string target;   // the request target as sent
  std::string path;     // the target's path, percent-decoded, without the query
  std::string query;    // the target's query as sent, without the "?"
  HttpHeaders headers;  // in the order received
  std::string body;

  // The first value of a header, its name matched without regard to letter case; empty when
  // the header is absent.
  std::string_view header(std::string_view name) const;
};

// A response as a handler builds it; the server writes it.
struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // Runs when the response could not be written whole (the status line may be gone already).
  std::function<void(const Error&)> onWriteError;

  void setHeader(std::string_view name, std::string value);
  void removeHeader(std::string_view name);
  std::string_view header(std::string_view name) const;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Whether two header names are the same, letter case aside.
bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace skribel
