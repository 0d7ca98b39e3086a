#include "net/router.h"

#include <utility>

#include "net/request_target.h"
#include "net/responses.h"

namespace skribel {

void Router::handle(std::string path, HttpHandler handler) {
  routes_.push_back(Route{std::move(path), std::move(handler), {}});
}

void Router::handleLater(std::string path, LateHttpHandler handler) {
  routes_.push_back(Route{std::move(path), {}, std::move(handler)});
}

const Router::Route* Router::find(std::string_view path) const {
  for (const Route& route : routes_) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

bool Router::answersLater(const HttpRequest& request) const {
  const Route* route = find(request.path);
  return route != nullptr && route->lateHandler;
}

HttpResponse Router::route(const HttpRequest& request) const {
  if (std::string clean = cleanPath(request.path); clean != request.path) {
    HttpResponse redirect;
    redirect.status = 301;
    std::string location = escapePath(clean);
    if (!request.query.empty()) location += "?" + request.query;
    redirect.setHeader("Location", std::move(location));
    return redirect;
  }
  if (const Route* route = find(request.path); route && route->handler) {
    return route->handler(request);
  }
  return plainTextError("404 page not found", 404);
}

void Router::routeLater(const HttpRequest& request, HttpResponder responder) const {
  const Route* found = find(request.path);
  if (!found || !found->lateHandler) return responder.answer(route(request));
  found->lateHandler(request, std::move(responder));
}

std::string cleanPath(std::string_view path) {
  std::string clean = "/";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (clean.size() > 1) clean.erase(clean.rfind('/', clean.size() - 2) + 1);
    } else if (!segment.empty() && segment != ".") {
      clean.append(segment);
      clean += '/';
    }
    start = end + 1;
  }
  // `clean` ends in a slash while segments are built; keep it only where the path had one.
  if (clean.size() > 1 && !path.ends_with('/')) clean.pop_back();
  return clean;
}

}  // namespace skribel
