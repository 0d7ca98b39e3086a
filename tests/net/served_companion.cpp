#include "served_companion.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/json_writer.h"
#include "core/text_format.h"

namespace skribel::testing {

namespace {

class CountingDesktop final : public Desktop {
 public:
  explicit CountingDesktop(std::atomic<int>& refreshes) : refreshes_(refreshes) {}
  void run() override {}
  void updateDeviceCount() override { ++refreshes_; }

 private:
  std::atomic<int>& refreshes_;
};

Platform typingThrough(std::shared_ptr<Injector> injector) {
  Platform platform;
  platform.injector = std::move(injector);
  return platform;
}

std::string requestText(std::string_view method, std::string_view path, std::string_view body,
                        std::string_view headerLines) {
  return format("%s %s HTTP/1.1\r\nHost: phone\r\nContent-Length: %d\r\n", method, path,
                body.size()) +
         std::string(headerLines) + "\r\n" + std::string(body);
}

}  // namespace

ServedCompanion::ServedCompanion(std::shared_ptr<Injector> injector)
    // The store is the fixture's own; the application only borrows it.
    : app(Config{}, std::shared_ptr<AuthManager>(std::shared_ptr<void>(), &t.store),
          typingThrough(std::move(injector))),
      server_(app.routes()) {
  app.setDesktop(std::make_unique<CountingDesktop>(deviceCountRefreshes));
}

HttpReply ServedCompanion::request(std::string_view method, std::string_view path,
                                   std::string_view body, std::string_view headerLines) {
  return exchange(requestText(method, path, body, headerLines));
}

HttpReply ServedCompanion::type(std::string_view sessionToken, std::string_view body) {
  return exchange(textRequest(sessionToken, body));
}

HttpReply ServedCompanion::exchange(const std::string& message) {
  Result<HttpReply> reply = httpExchange(server_.port(), message);
  EXPECT_TRUE(reply) << reply.error().message();
  return reply ? *reply : HttpReply{};
}

std::string ServedCompanion::pair(std::string_view deviceID) {
  const HttpReply reply = pairWith(pairingBody(t.mintPairingToken(), deviceID));
  EXPECT_EQ(reply.status, 200) << reply.body;
  return sessionTokenIn(reply.body);
}

std::string ServedCompanion::status() { return request("GET", "/status", "").body; }

std::string sessionTokenIn(std::string_view body) {
  constexpr std::string_view kMember = "\"session_token\":\"";
  const std::size_t at = body.find(kMember);
  if (at == std::string_view::npos) return "";
  const std::string_view token = body.substr(at + kMember.size()).substr(0, 64);
  const bool lowerHex =
      token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  return lowerHex ? std::string(token) : "";
}

std::string textRequest(std::string_view sessionToken, std::string_view body) {
  return requestText("POST", "/text", body, format("Authorization: Bearer %s\r\n", sessionToken));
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
