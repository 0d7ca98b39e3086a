// A phone pairs with the real program by the code its window shows and types into the focused
// application of a real X server: what arrives there is exactly what was sent.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/linux_tcp_sockets.h"
#include "harness/sample_texts.h"
#include "harness/x11/key_recorder_client.h"

// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace skribel::testing {
namespace {

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// The program on a German layout, paired by the code in its window; then a recording client
// takes the focus, as the application the user types into.
class TypingProgram : public DesktopProgram {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProgram(onThisDisplay({"setxkbmap", "de"})).status, 0);
    DesktopProgram::SetUp();
    ASSERT_FALSE(pairByShownCode().empty());
    recorder_ = std::make_unique<KeyRecorder>(server_.display());
  }

  // Posts an event and gives what the focused client received.
  std::vector<RecordedKey> type(std::string_view body) {
    const auto reply =
        httpExchange(port_, post("/text", "Authorization: Bearer " + session_ + "\r\n", body));
    EXPECT_TRUE(reply) << reply.error().message();
    if (reply) {
      EXPECT_EQ(reply->body, kTyped);
    }
    return recorder_->take();
  }

  std::unique_ptr<KeyRecorder> recorder_;
};

TEST_F(TypingProgram, TextsArriveExactlyAndEventsAreOneKeyEach) {
  for (const std::string& text : {std::string("héllo wörld €😀"), thousandCharacters()}) {
    EXPECT_EQ(KeyRecorder::textOf(type(textBody(text))), text);
  }
  const struct {
    const char* body;
    unsigned long key;
  } events[] = {{R"({"type":"NEWLINE","content":"x"})", XK_Return},
                {R"({"type":"BACKSPACE"})", XK_BackSpace}};
  for (const auto& event : events) {
    const std::vector<RecordedKey> keys = type(event.body);
    ASSERT_EQ(keys.size(), 2u) << event.body;
    EXPECT_TRUE(keys[0].press && !keys[1].press) << event.body;
    EXPECT_EQ(keys[0].keysym, event.key) << event.body;
    EXPECT_EQ(keys[1].keysym, event.key) << event.body;
  }
  EXPECT_EQ(awaitLogged("Received TEXT from Pixel 8 (android): "), "[withheld: 21 bytes]");
  const auto status = httpExchange(port_, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->body, "{\"connected\":true,\"port\":" + std::to_string(port_) + "}\n");
}

// Two connections typing at once: every text arrives whole, each connection's in its order.
TEST_F(TypingProgram, TwoConnectionsAtOnceNeverInterleaveInsideAText) {
  const std::vector<std::vector<std::string>> sent = {phoneTexts('a', 8), phoneTexts('b', 8)};
  std::vector<std::thread> connections;
  for (const auto& texts : sent) {
    connections.emplace_back([this, &texts] {
      auto connection = HttpClient::connect(port_);
      ASSERT_TRUE(connection) << connection.error().message();
      for (const std::string& text : texts) {
        const auto reply = connection->exchange(typeRequest(text));
        ASSERT_TRUE(reply) << reply.error().message();
        EXPECT_EQ(reply->body, kTyped);
      }
    });
  }
  for (auto& connection : connections) connection.join();

  EXPECT_TRUE(textsArriveWhole(KeyRecorder::textOf(recorder_->take()), sent));
}

// Typing held up, here by another X client holding the X server as a desktop's dialog may, holds
// up neither /status nor /pair, however many texts wait for it; each text is typed afterwards.
TEST_F(TypingProgram, TextsWaitingForTypingHoldUpNeitherStatusNorPairing) {
  std::vector<std::vector<std::string>> sent;
  std::vector<HttpClient> connections;
  {
    ServerGrab grab(server_.display());
    for (char phone = 'a'; phone < 'a' + 20; ++phone) {
      sent.push_back(phoneTexts(phone, 1));
      auto connection = HttpClient::connect(port_);
      ASSERT_TRUE(connection) << connection.error().message();
      ASSERT_TRUE(connection->send(typeRequest(sent.back()[0])));
      connections.push_back(std::move(*connection));
    }
    // The program has every request once it has read each whole.
    for (const HttpClient& connection : connections) {
      ASSERT_TRUE(waitUntilReadByServer(connection, port_));
    }

    const auto status = httpExchange(port_, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->status, 200);
    const auto paired = httpExchange(port_, post("/pair", "", R"({"pairing_token":"0123"})"));
    ASSERT_TRUE(paired) << paired.error().message();
    EXPECT_EQ(paired->status, 401) << paired->body;
  }

  for (HttpClient& connection : connections) {
    const auto reply = connection.receive();
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->body, kTyped);
  }
  EXPECT_TRUE(textsArriveWhole(KeyRecorder::textOf(recorder_->take()), sent));
}

}  // namespace
}  // namespace skribel::testing
