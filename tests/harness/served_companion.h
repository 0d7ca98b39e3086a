#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/companion_app.h"
#include "harness/http_client.h"
#include "harness/serving_http_server.h"
#include "harness/test_store.h"
#include "input/injector.h"

namespace skribel::testing {

// The application object's routes served by the real HTTP server on a loopback port, over a
// store on a manual clock and a steerable random source, typing through `injector`, with a
// desktop that counts device-count refreshes, within `limits`.
class ServedCompanion {
 public:
  explicit ServedCompanion(std::shared_ptr<Injector> injector, HttpServerLimits limits = {});
  // With the outside world of `platform` (its injector and limit on open files).
  explicit ServedCompanion(Platform platform, HttpServerLimits limits = {});

  // One request on a new connection. `headerLines` are whole lines, each ending in CRLF.
  HttpReply request(std::string_view method, std::string_view path, std::string_view body,
                    std::string_view headerLines = "");
  HttpReply pairWith(std::string_view body) { return request("POST", "/pair", body); }
  // POST /text with "Authorization: Bearer <sessionToken>".
  HttpReply type(std::string_view sessionToken, std::string_view body);
  // The same request on a connection of its own, whose answer the caller reads when it wants:
  // the answer waits for the typing.
  HttpClient sendType(std::string_view sessionToken, std::string_view body);
  // sendType, returning once the route has checked the phone's session, which it does right
  // before it hands the event to typing: the store has recorded the request as the phone's
  // latest. Events sent in turn so reach typing in the order they were sent.
  HttpClient sendTypeInTurn(std::string_view sessionToken, std::string_view body);
  // What /status answers.
  std::string status();
  int port() const { return server_.port(); }
  // Shuts the server down with `grace`; Shutdown's result.
  Result<void> shutdown(std::chrono::steady_clock::duration grace);

  TestStore t;
  std::atomic<int> deviceCountRefreshes{0};
  CompanionApp app;

 private:
  ServingHttpServer server_;
};

// A request's bytes. `headerLines` are whole lines, each ending in CRLF.
std::string requestText(std::string_view method, std::string_view path, std::string_view body,
                        std::string_view headerLines = "");

// The body of a text event that types `text`.
std::string textBody(std::string_view text);

// The body a pairing request sends with `pairingToken`, from "Pixel 8" (android).
std::string pairingBody(std::string_view pairingToken, std::string_view deviceID = "pixel-8");

}  // namespace skribel::testing
