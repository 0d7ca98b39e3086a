// Feeds arbitrary request targets to the target parser and the router. The redirect to a
// clean path is the one answer that sends part of a request back in a header, so beyond
// running clean under the sanitizers: its "Location" must be a target without a control
// character or space, must parse to the clean path with the query kept, and must be clean
// itself, so that following it never redirects again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/request_target.h"
#include "net/router.h"

namespace {

void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

bool isHeaderSafe(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skribel;
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  Result<RequestTarget> parsed = parseRequestTarget(target);
  if (!parsed) return 0;

  const std::string clean = cleanPath(parsed->path);
  check(clean.starts_with('/') && cleanPath(clean) == clean, "cleaning is done in one step");

  Router router;
  router.handle("/status", [](const HttpRequest&) { return HttpResponse{}; });
  HttpRequest request;
  request.target = std::string(target);
  request.path = parsed->path;
  request.query = parsed->query;
  const HttpResponse response = router.route(request);
  check((response.status == 301) == (clean != parsed->path), "only unclean paths redirect");
  if (response.status != 301) return 0;

  const std::string_view location = response.header("Location");
  check(isHeaderSafe(location), "the location is safe in a header");
  Result<RequestTarget> followed = parseRequestTarget(location);
  check(followed.ok(), "the location is a target");
  check(followed->path == clean, "the location names the clean path");
  check(followed->query == parsed->query, "the location keeps the query");
  return 0;
}
