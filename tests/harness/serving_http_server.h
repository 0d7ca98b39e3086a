#pragma once

#include <chrono>
#include <thread>

#include "core/error.h"
#include "net/http_server.h"

namespace skribel::testing {

// An HttpServer on a port the system chooses, serving on a thread of its own from
// construction until shutdown; for tests that speak HTTP to handlers over loopback.
class ServingHttpServer {
 public:
  explicit ServingHttpServer(Router router, HttpServerLimits limits = {});
  ~ServingHttpServer();  // shuts down with a grace of five seconds unless done already

  int port() const { return port_; }
  // Shuts the server down with `grace` and waits for serving to end; returns Shutdown's result.
  Result<void> shutdown(std::chrono::steady_clock::duration grace = std::chrono::seconds(5));

 private:
  HttpServer server_;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace skribel::testing
