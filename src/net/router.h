#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/http_message.h"

namespace skribel {

// Sends each request to the handler of its exact, case-sensitive path. A path that is not in
// clean form (doubled slash, "." or ".." segment) is answered 301 to its clean form with the
// query kept; every other unknown path gets the plain-text "404 page not found".
//
// Every handler runs on the network thread of its connection, so none may wait: work that waits
// elsewhere (typing) goes through handleLater, whose connection holds no thread meanwhile.
class Router {
 public:
  // A handler that answers at once.
  void handle(std::string path, HttpHandler handler);
  // A handler that answers later, from any thread.
  void handleLater(std::string path, LateHttpHandler handler);

  // Whether the request's answer comes later; the router's own answers (redirect, 404) are
  // given at once.
  bool answersLater(const HttpRequest& request) const;
  // For a request answered at once.
  HttpResponse route(const HttpRequest& request) const;
  // For a request whose answer comes later.
  void routeLater(const HttpRequest& request, HttpResponder responder) const;

 private:
  struct Route {
    std::string path;
    HttpHandler handler;  // empty for a route that answers later
    LateHttpHandler lateHandler;
  };
  const Route* find(std::string_view path) const;

  std::vector<Route> routes_;
};

// The rooted clean form of a path: no doubled slashes, no "." or ".." segments; a trailing
// slash is kept.
std::string cleanPath(std::string_view path);

}  // namespace skribel
