#include "harness/served_companion.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "core/json_writer.h"
#include "core/text_format.h"

namespace skribel::testing {

namespace {

class CountingDesktop final : public Desktop {
 public:
  explicit CountingDesktop(std::atomic<int>& refreshes) : refreshes_(refreshes) {}
  void build(int) override {}
  void run() override {}
  void refreshQRCode() override {}
  void updateDeviceCount() override { ++refreshes_; }

 private:
  std::atomic<int>& refreshes_;
};

Platform typingThrough(std::shared_ptr<Injector> injector) {
  Platform platform;
  platform.injector = std::move(injector);
  return platform;
}

}  // namespace

std::string requestText(std::string_view method, std::string_view path, std::string_view body,
                        std::string_view headerLines) {
  return format("%s %s HTTP/1.1\r\nHost: phone\r\nContent-Length: %d\r\n", method, path,
                body.size()) +
         std::string(headerLines) + "\r\n" + std::string(body);
}

ServedCompanion::ServedCompanion(std::shared_ptr<Injector> injector, HttpServerLimits limits)
    : ServedCompanion(typingThrough(std::move(injector)), limits) {}

ServedCompanion::ServedCompanion(Platform platform, HttpServerLimits limits)
    // The store is the fixture's own; the application only borrows it.
    : app(Config{}, std::shared_ptr<AuthManager>(std::shared_ptr<void>(), &t.store),
          std::move(platform)),
      server_(app.routes(), limits) {
  app.setDesktop(std::make_unique<CountingDesktop>(deviceCountRefreshes));
}

HttpReply ServedCompanion::request(std::string_view method, std::string_view path,
                                   std::string_view body, std::string_view headerLines) {
  Result<HttpReply> reply =
      httpExchange(server_.port(), requestText(method, path, body, headerLines));
  EXPECT_TRUE(reply) << reply.error().message();
  return reply ? *reply : HttpReply{};
}

HttpReply ServedCompanion::type(std::string_view sessionToken, std::string_view body) {
  return request("POST", "/text", body, format("Authorization: Bearer %s\r\n", sessionToken));
}

HttpClient ServedCompanion::sendType(std::string_view sessionToken, std::string_view body) {
  Result<HttpClient> client = HttpClient::connect(port());
  EXPECT_TRUE(client.ok()) << client.error().message();
  EXPECT_TRUE(client
                  ->send(requestText("POST", "/text", body,
                                     format("Authorization: Bearer %s\r\n", sessionToken)))
                  .ok());
  return std::move(client).value();
}

HttpClient ServedCompanion::sendTypeInTurn(std::string_view sessionToken, std::string_view body) {
  // A moment of its own on the store's clock, so that the store's record of it tells it apart.
  t.clock.advance(std::chrono::milliseconds(1));
  const auto sent = t.clock.now().monotonic;
  HttpClient client = sendType(sessionToken, body);
  const auto seen = [&] {
    for (const auto& device : t.store.GetDevices()) {
      if (t.store.LastSeen(*device).monotonic == sent) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen()) << "the route never checked the session";
  return client;
}

std::string ServedCompanion::status() { return request("GET", "/status", "").body; }

Result<void> ServedCompanion::shutdown(std::chrono::steady_clock::duration grace) {
  return server_.shutdown(grace);
}

std::string textBody(std::string_view text) {
  std::string body = R"({"type":"TEXT","content":)";
  appendJsonString(body, text);
  return body + "}";
}

std::string pairingBody(std::string_view pairingToken, std::string_view deviceID) {
  return format(
      R"({"pairing_token":"%s","device_name":"Pixel 8","device_type":"android","device_id":"%s"})",
      pairingToken, deviceID);
}

}  // namespace skribel::testing
