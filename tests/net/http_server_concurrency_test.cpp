#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/http_client.h"
#include "harness/missing_component.h"
#include "harness/serving_http_server.h"
#include "net/http_server.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::httpExchange;
using testing::HttpReply;

constexpr const char* kStatus = "GET /status HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr const char* kSlow = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";

HttpResponse text(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// A request whose answer waits until the test lets it go, as an event's waits for typing.
class Gate {
 public:
  void pass(HttpResponder responder) {
    responder_ = std::move(responder);
    entered_.set_value();
  }
  void waitEntered() { entered_.get_future().wait(); }
  // After waitEntered.
  void release() { responder_->answer(text("slow")); }

 private:
  std::promise<void> entered_;
  std::optional<HttpResponder> responder_;
};

// Requests whose answers wait, as many at once as come, until the test lets them all go.
class HeldAnswers {
 public:
  void hold(HttpResponder responder) {
    std::lock_guard lock(mutex_);
    ++entered_;
    changed_.notify_all();
    if (released_) {
      responder.answer(text("held"));
    } else {
      waiting_.push_back(std::move(responder));
    }
  }
  void waitEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void release() {
    std::vector<HttpResponder> waiting;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      waiting.swap(waiting_);
    }
    for (const HttpResponder& responder : waiting) responder.answer(text("held"));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
  std::vector<HttpResponder> waiting_;
};

class HttpServerConcurrencyTest : public ::testing::Test {
 protected:
  ~HttpServerConcurrencyTest() override { held_.release(); }

  Router router() {
    Router router;
    router.handleLater("/slow", [this](const HttpRequest&, HttpResponder responder) {
      gate_.pass(std::move(responder));
    });
    router.handleLater("/held", [this](const HttpRequest&, HttpResponder responder) {
      held_.hold(std::move(responder));
    });
    router.handle("/quick", [](const HttpRequest&) { return text("quick"); });
    router.handle("/status", [](const HttpRequest&) { return text("status"); });
    return router;
  }

  HttpClient connect() {
    Result<HttpClient> client = HttpClient::connect(server_->port());
    EXPECT_TRUE(client.ok()) << client.error().message();
    return std::move(client).value();
  }

  // Holds the slow route's answer on a connection of its own and returns that connection.
  HttpClient holdSlowRequest() {
    HttpClient client = connect();
    EXPECT_TRUE(client.send(kSlow).ok());
    gate_.waitEntered();
    return client;
  }

  void restart(HttpServerLimits limits = {}) {
    server_ = std::make_unique<testing::ServingHttpServer>(router(), limits);
  }

  Gate gate_;
  HeldAnswers held_;
  std::unique_ptr<testing::ServingHttpServer> server_ =
      std::make_unique<testing::ServingHttpServer>(router());
};

TEST_F(HttpServerConcurrencyTest, AnAnswerThatWaitsHoldsUpNoOtherConnection) {
  HttpClient slow = holdSlowRequest();
  for (const char* request : {kStatus, "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n",
                              "GET /none HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    Result<HttpReply> reply = httpExchange(server_->port(), request);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_NE(reply->status, 0);
  }
  gate_.release();
  Result<HttpReply> reply = slow.receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->body, "slow");
}

TEST_F(HttpServerConcurrencyTest, ConnectionsAreServedAtTheSameTime) {
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&, i] {
      Result<HttpClient> client = HttpClient::connect(server_->port());
      if (!client.ok()) return;
      for (int n = 0; n < 50; ++n) {
        Result<HttpReply> reply = client->exchange(
            i % 2 ? kStatus : "POST /quick HTTP/1.1\r\nContent-Length: 1\r\n\r\nx");
        if (reply.ok() && reply->status == 200) ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, 8 * 50);
}

TEST_F(HttpServerConcurrencyTest, ShutdownClosesIdleConnectionsAndStopsAccepting) {
  HttpClient fresh = connect();
  HttpClient used = connect();
  ASSERT_TRUE(used.exchange(kStatus).ok());

  EXPECT_TRUE(server_->shutdown().ok());
  EXPECT_TRUE(fresh.closedByServer());
  EXPECT_TRUE(used.closedByServer());
  EXPECT_FALSE(HttpClient::connect(server_->port()).ok());
}

TEST_F(HttpServerConcurrencyTest, ShutdownLetsARequestInProgressFinish) {
  HttpClient slow = holdSlowRequest();
  HttpClient idle = connect();
  auto shutdown = std::async(std::launch::async, [&] { return server_->shutdown(5s); });
  // The idle connection closing shows that the shutdown is under way.
  ASSERT_TRUE(idle.closedByServer());
  gate_.release();

  Result<HttpReply> reply = slow.receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->body, "slow");
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_TRUE(slow.closedByServer());
  EXPECT_TRUE(shutdown.get().ok());
}

TEST_F(HttpServerConcurrencyTest, ARequestPartlyReceivedAtTheDeadlineFailsTheShutdown) {
  const struct {
    const char* sent;
    bool awaitContinue;
  } cases[] = {
      {"GET /status HTTP/1.1\r\nHo", false},
      // The interim answer shows the head has been read and the body is awaited.
      {"POST /status HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    restart();
    HttpClient client = connect();
    // A first answer shows the connection accepted.
    ASSERT_TRUE(client.exchange(kStatus).ok());
    ASSERT_TRUE(client.send(c.sent).ok());
    if (c.awaitContinue) {
      Result<HttpReply> interim = client.receive();
      ASSERT_TRUE(interim.ok() && interim->status == 100);
    }

    Result<void> shutdown = server_->shutdown(100ms);
    ASSERT_FALSE(shutdown.ok()) << c.sent;
    EXPECT_EQ(shutdown.error().message(), "context deadline exceeded");
  }
}

TEST_F(HttpServerConcurrencyTest, IdleAndSlowConnectionsBeyondTheCapMakeRoomForNewOnes) {
  constexpr std::size_t kCap = 16;
  HttpServerLimits limits;
  limits.maxConnections = kCap;
  restart(limits);
  constexpr std::size_t kCrowd = 90;
  std::vector<HttpClient> crowd;
  for (std::size_t i = 0; i < kCrowd; ++i) {
    HttpClient client = connect();
    // Answered once, each is admitted before the next connects: network threads admit in
    // parallel, and one that a busy machine holds up may admit what it accepted after the
    // other thread's later connections.
    ASSERT_TRUE(client.exchange(kStatus).ok()) << i;
    // Then idle, half a head, or half a body.
    const char* partly[] = {"", "GET /status HTTP/1.1\r\nHo",
                            "POST /status HTTP/1.1\r\nContent-Length: 9\r\n\r\nab"};
    ASSERT_TRUE(client.send(partly[i % 3]).ok());
    crowd.push_back(std::move(client));
  }
  HttpClient slow = holdSlowRequest();  // a handler at work is never displaced

  Result<HttpReply> reply = httpExchange(server_->port(), kStatus);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->body, "status");
  // The first to come were the first displaced: the server keeps the slow request, and the
  // crowd's newest beside it and the last exchange.
  for (std::size_t i = 0; i < kCrowd - (kCap - 2); ++i) {
    EXPECT_TRUE(crowd[i].closedByServer()) << i;
  }
  gate_.release();
  EXPECT_TRUE(slow.receive().ok());
}

// With every connection's request in progress, nothing can make room: a new connection is
// answered 503 at once and closed, rather than taking a descriptor beyond the cap that the
// process may not have.
TEST_F(HttpServerConcurrencyTest, BeyondTheCapWithNothingToCloseANewConnectionIsRefused) {
  HttpServerLimits limits;
  limits.maxConnections = 4;
  restart(limits);
  std::vector<HttpClient> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(connect());
    ASSERT_TRUE(busy.back().send("GET /held HTTP/1.1\r\nHost: x\r\n\r\n").ok());
  }
  held_.waitEntered(4);

  Result<HttpReply> refused = httpExchange(server_->port(), kStatus);
  ASSERT_TRUE(refused.ok()) << refused.error().message();
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "503 Service Unavailable\n");
  EXPECT_EQ(refused->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(refused->header("Connection"), "close");

  held_.release();
  for (HttpClient& client : busy) {
    Result<HttpReply> reply = client.receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, "held");
  }
  Result<HttpReply> served = httpExchange(server_->port(), kStatus);
  ASSERT_TRUE(served.ok()) << served.error().message();
  EXPECT_EQ(served->body, "status");
}

// One address opening connections as fast as it can must not shut another out: the flood
// displaces its own connections, and a request that takes long to arrive from elsewhere is
// answered.
TEST_F(HttpServerConcurrencyTest, AFloodFromOneAddressDisplacesOnlyItself) {
  HttpServerLimits limits;
  limits.maxConnections = 16;
  restart(limits);
  Result<HttpClient> patient = HttpClient::connect(server_->port(), "127.0.0.1", "127.0.0.2");
  if (!patient.ok()) {
    SKRIBEL_MISSING_COMPONENT("127.0.0.2 is no loopback address here");
  }
  // A first answer shows the connection admitted.
  ASSERT_TRUE(patient->exchange(kStatus).ok());

  std::vector<HttpClient> flood;
  for (const char byte : std::string_view(kStatus)) {
    ASSERT_TRUE(patient->send(std::string_view(&byte, 1)).ok());
    for (int i = 0; i < 10; ++i) {
      flood.push_back(connect());
      ASSERT_TRUE(flood.back().send(i % 2 ? "GET /status HTTP/1.1\r\nHo" : "").ok());
    }
  }
  Result<HttpReply> reply = patient->receive();
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->body, "status");
  EXPECT_TRUE(flood.front().closedByServer());
}

}  // namespace
}  // namespace skribel
