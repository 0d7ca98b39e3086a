#include "app/companion_app.h"
#include "net/responses.h"
#include "web/phone_page.h"

namespace skribel {

// The page that a phone's browser opens from the window's browser code. It runs from this one
// document: nothing else is fetched, so it works on a network without the internet, and the
// policy lets it reach nothing but this computer.
HttpResponse CompanionApp::handlePhonePage(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return methodNotAllowed();
  const PhonePage& page = phonePage();
  HttpResponse response;
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.setHeader("Content-Security-Policy", page.contentSecurityPolicy);
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("X-Frame-Options", "DENY");
  // A phone keeps the page open for hours: after an update it must load the new one.
  response.setHeader("Cache-Control", "no-store");
  response.body = page.document;
  return response;
}

}  // namespace skribel
