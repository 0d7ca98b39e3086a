// Typing may wait a long time (a consent dialog left open, a tool that hangs, a modifier held
// down). Requests waiting for it hold up nothing else, and a shutdown waits for them as for any
// request in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/text_format.h"
#include "harness/log_capture.h"
#include "harness/recording_injector.h"
#include "harness/served_companion.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::InjectorCall;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

class WaitingForTyping : public ::testing::Test {
 protected:
  WaitingForTyping() { injector_->hold(); }
  ~WaitingForTyping() override { injector_->release(); }

  // Sends a /text request typing `text` on a connection of its own.
  HttpClient sendText(const std::string& text) {
    return served_.sendType(session_, testing::textBody(text));
  }

  testing::LogCapture log_;
  std::shared_ptr<testing::RecordingInjector> injector_ =
      std::make_shared<testing::RecordingInjector>();
  testing::ServedCompanion served_{injector_};
  const std::string session_ = served_.t.pair("iphone")->SessionToken;
};

TEST_F(WaitingForTyping, StatusAndPairingAnswerHoweverManyTextsWait) {
  std::vector<HttpClient> texts;
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    sent.push_back(std::string("text ") + static_cast<char>('a' + i));
    texts.push_back(sendText(sent.back()));
  }
  // Every request has reached the typing queue once its line is logged.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (log_.messages().size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(log_.messages().size(), sent.size());

  EXPECT_EQ(served_.status(),
            format("{\"connected\":false,\"port\":%d}\n", served_.app.currentPort()));
  const testing::HttpReply paired =
      served_.pairWith(testing::pairingBody(served_.t.mintPairingToken()));
  EXPECT_EQ(paired.status, 200) << paired.body;
  EXPECT_EQ(injector_->calls().size(), 1u) << "typing still waits";

  injector_->release();
  for (HttpClient& text : texts) {
    Result<testing::HttpReply> reply = text.receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, kTyped);
  }
  // Each once; the order between connections is the order their requests were read in.
  std::vector<std::string> typed;
  for (const InjectorCall& call : injector_->calls()) typed.push_back(call.text);
  std::sort(typed.begin(), typed.end());
  EXPECT_EQ(typed, sent);
}

// Forgetting a phone stops what it sends next, not what is already being typed for it.
TEST_F(WaitingForTyping, AForgottenPhonesTextBeingTypedFinishesAndItsNextIsRefused) {
  HttpClient text = sendText("before");
  injector_->waitForCalls(1);
  ASSERT_TRUE(served_.t.store.RevokeDevice("iphone"));
  injector_->release();

  Result<testing::HttpReply> reply = text.receive();
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->body, kTyped);
  const testing::HttpReply refused = served_.type(session_, testing::textBody("after"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "Invalid or expired session token\n");
  EXPECT_EQ(injector_->calls(), (std::vector<InjectorCall>{{"text", "before"}}));
}

// A shutdown gives a request waiting for typing its grace like any request in progress: it
// ends well when typing ends in time, and with the deadline's error when not.
TEST_F(WaitingForTyping, AShutdownWaitsForTypingUntilItsDeadline) {
  HttpClient text = sendText("late");
  injector_->waitForCalls(1);
  Result<void> shutdown = served_.shutdown(100ms);
  ASSERT_FALSE(shutdown.ok());
  EXPECT_EQ(shutdown.error().message(), "context deadline exceeded");
}

TEST_F(WaitingForTyping, TypingThatEndsWithinTheGraceIsAnswered) {
  HttpClient text = sendText("in time");
  injector_->waitForCalls(1);
  auto shutdown = std::async(std::launch::async, [&] { return served_.shutdown(5s); });
  // A new connection refused shows the shutdown under way.
  while (HttpClient::connect(served_.port()).ok()) std::this_thread::yield();
  injector_->release();

  Result<testing::HttpReply> reply = text.receive();
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->body, kTyped);
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_TRUE(shutdown.get().ok());
}

}  // namespace
}  // namespace skribel
