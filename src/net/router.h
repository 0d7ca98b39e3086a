#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_message.h"

namespace skribel {

// Sends each request to the handler of its exact, case-sensitive path. A path that is not in
// clean form (doubled slash, "." or ".." segment) is answered 301 to its clean form with the
// query kept; every other unknown path gets the plain-text "404 page not found".
class Router {
 public:
  void handle(std::string path, HttpHandler handler);
  HttpResponse route(const HttpRequest& request) const;

 private:
  std::vector<std::pair<std::string, HttpHandler>> routes_;
};

// The rooted clean form of a path: no doubled slashes, no "." or ".." segments; a trailing
// slash is kept.
std::string cleanPath(std::string_view path);

}  // namespace skribel
