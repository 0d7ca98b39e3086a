#include "core/companion_app.h"
#include "net/responses.h"

namespace skribel {

HttpResponse CompanionApp::handlePairingRequest(const HttpRequest&) {
  return plainTextError("404 page not found", 404);
}

}  // namespace skribel
