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
#include "net/descriptor_budget.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::InjectorCall;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// Lets typing go on: every text waiting is answered as typed, and exactly `sent` is typed, each
// once.
void releaseAndExpectTyped(testing::RecordingInjector& injector, std::vector<HttpClient>& waiting,
                           std::vector<std::string> sent) {
  injector.release();
  for (HttpClient& text : waiting) {
    Result<testing::HttpReply> reply = text.receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, kTyped);
  }
  std::vector<std::string> typed;
  for (const InjectorCall& call : injector.calls()) typed.push_back(call.text);
  std::sort(typed.begin(), typed.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(typed, sent);
}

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

  // Each once; the order between connections is the order their requests were read in.
  releaseAndExpectTyped(*injector_, texts, sent);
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

// Each text waiting for typing holds a connection: they are bounded for each phone and in all,
// the excess refused at once with 503 and untyped, so that /status, /pair and the other phones
// find room however long typing waits.
TEST(WaitingTextsBound, TextsBeyondThePhonesOrTheOverallBoundAreRefused) {
  testing::LogCapture log;
  auto injector = std::make_shared<testing::RecordingInjector>();
  injector->hold();
  constexpr std::size_t kOpenFiles = 200;
  Platform platform;
  platform.injector = injector;
  platform.openFileLimit = [] { return kOpenFiles; };
  testing::ServedCompanion served(platform);
  struct Release {  // before the typing queue goes, which waits for the event being typed
    testing::RecordingInjector& injector;
    ~Release() { injector.release(); }
  } release{*injector};
  const WaitingTexts::Limits limits =
      WaitingTexts::forConnections(descriptorBudget(kOpenFiles).connections);
  ASSERT_LT(limits.perDevice, limits.inAll) << "both bounds are reached below";

  struct Phone {
    const char* name;
    std::string session;
    std::size_t sends;
    std::size_t refused;  // the last ones
    std::string refusal;
  };
  const std::size_t second = (limits.inAll - limits.perDevice + 1) / 2;
  const std::size_t third = limits.inAll - limits.perDevice - second;
  const char* const kOwn = "Too many events from this device are waiting to be typed\n";
  const char* const kAll = "Too many events are waiting to be typed\n";
  Phone phones[] = {
      {"a", served.t.pair("a")->SessionToken, limits.perDevice + 1, 1, kOwn},
      {"b", served.t.pair("b")->SessionToken, second, 0, ""},
      {"c", served.t.pair("c")->SessionToken, third + 1, 1, kAll},
  };

  std::vector<HttpClient> waiting;
  std::vector<std::string> sent;
  for (Phone& phone : phones) {
    for (std::size_t i = 0; i < phone.sends; ++i) {
      const std::string text = format("%s %d", phone.name, i);
      HttpClient client = served.sendType(phone.session, testing::textBody(text));
      if (i + phone.refused < phone.sends) {
        waiting.push_back(std::move(client));
        sent.push_back(text);
        // Connections are read in parallel: each text waits before the next one is sent, so
        // that the last ones are those beyond the bound.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.messages().size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(log.messages().size(), sent.size());
        continue;
      }
      Result<testing::HttpReply> reply = client.receive();
      ASSERT_TRUE(reply.ok()) << reply.error().message();
      EXPECT_EQ(reply->status, 503);
      EXPECT_EQ(reply->header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(reply->body, phone.refusal);
    }
  }
  EXPECT_EQ(sent.size(), limits.inAll);
  EXPECT_EQ(served.status(),
            format("{\"connected\":false,\"port\":%d}\n", served.app.currentPort()));
  EXPECT_EQ(served.pairWith(testing::pairingBody(served.t.mintPairingToken(), "d")).status, 200);

  releaseAndExpectTyped(*injector, waiting, sent);
  // Typed, they no longer count.
  EXPECT_EQ(served.type(phones[0].session, testing::textBody("again")).body, kTyped);
}

// A full server makes room by closing a connection that waits for its request, never one whose
// request got in: every event typed is answered, and a connection closed without an answer had
// nothing typed. (A connection closed while its request was handled had its text typed and its
// answer sent to a closed socket; the phone, told nothing, would send the text again.)
TEST(FullServer, EveryEventTypedIsAnswered) {
  testing::LogCapture log;
  // Rounds of a burst of texts on connections of their own: in each, most connections find
  // the server full.
  for (int round = 0; round < 20; ++round) {
    auto injector = std::make_shared<testing::RecordingInjector>();
    HttpServerLimits limits;
    limits.maxConnections = 4;
    testing::ServedCompanion served(injector, limits);
    const std::string session = served.t.pair("iphone")->SessionToken;

    constexpr int kTexts = 40;
    std::vector<std::string> answered(kTexts);
    std::vector<std::thread> phones;
    for (int i = 0; i < kTexts; ++i) {
      phones.emplace_back([&, i] {
        Result<HttpClient> client = HttpClient::connect(served.port());
        if (!client.ok()) return;
        const std::string text = format("text %d", i);
        const std::string request =
            testing::requestText("POST", "/text", testing::textBody(text),
                                 format("Authorization: Bearer %s\r\n", session));
        if (!client->send(request).ok()) return;
        Result<testing::HttpReply> reply = client->receive();
        if (reply.ok() && reply->status == 200) answered[i] = text;
      });
    }
    for (std::thread& phone : phones) phone.join();
    ASSERT_TRUE(served.shutdown(5s).ok());

    std::vector<std::string> typed;
    for (const InjectorCall& call : injector->calls()) typed.push_back(call.text);
    std::erase(answered, "");
    std::sort(typed.begin(), typed.end());
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(typed, answered) << typed.size() - answered.size() << " typed but not answered";
    EXPECT_FALSE(answered.empty());
  }
}

}  // namespace
}  // namespace skribel
