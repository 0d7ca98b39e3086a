#include "harness/serving_http_server.h"

#include <gtest/gtest.h>

#include <utility>

namespace skribel::testing {

ServingHttpServer::ServingHttpServer(Router router, HttpServerLimits limits)
    : server_(0, std::move(router), limits) {
  Result<int> port = server_.Listen();
  if (!port) {
    ADD_FAILURE() << "cannot listen: " << port.error().message();
    return;
  }
  port_ = *port;
  serving_ = std::thread([this] {
    Result<void> served = server_.Serve();
    EXPECT_TRUE(served.ok()) << served.error().message();
  });
}

ServingHttpServer::~ServingHttpServer() {
  if (serving_.joinable()) (void)shutdown();
}

Result<void> ServingHttpServer::shutdown(std::chrono::steady_clock::duration grace) {
  Result<void> result = server_.Shutdown(std::chrono::steady_clock::now() + grace);
  if (serving_.joinable()) serving_.join();
  return result;
}

}  // namespace skribel::testing
