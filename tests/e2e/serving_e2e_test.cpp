#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness/http_client.h"
#include "harness/log_capture.h"
#include "harness/running_program.h"
#include "net/local_ip.h"
#include "net/tcp_listener.h"

namespace skribel::testing {
namespace {

// Starts the real program with its defaults and waits until it serves; gives its port, the
// one it logged.
int startServing(std::unique_ptr<RunningProgram>& program) {
  program = std::make_unique<RunningProgram>(ProgramLaunch{{programPath()}});
  const std::string starting = "TCP server starting on port ";
  const std::optional<std::string> serving = program->waitForLogged(starting);
  // Start-up is over once the window shows its first pairing code too: whatever is logged after
  // both comes from what the test does.
  EXPECT_TRUE(serving && program->waitForLogged("QR code generated with token: "))
      << program->standardError();
  const std::vector<std::string> messages = logMessages(program->standardError());
  if (!serving || messages.size() < 4) return 0;
  const std::string& available = messages[1];
  const int port = std::stoi(available.substr(available.rfind(':') + 1));
  EXPECT_EQ(*serving, starting + std::to_string(port));
  // That line comes just before the server listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!HttpClient::connect(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return port;
}

std::string statusBody(int port) {
  return "{\"connected\":false,\"port\":" + std::to_string(port) + "}\n";
}

class ServingProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(port_ = startServing(program_), 0);
    startUp_ = logMessages(log());
  }

  std::string log() const { return program_->standardError(); }

  // The log's messages up to and including the window's first pairing code.
  std::vector<std::string> startUp() const { return startUp_; }
  // The start-up's messages, then those of the end by `signal` (its name).
  std::vector<std::string> startUpThenEndBy(const std::string& signal) const {
    std::vector<std::string> expected = startUp();
    expected.push_back("Received signal " + signal + ", shutting down gracefully...");
    expected.push_back("Shutting down...");
    expected.push_back("Shutdown complete");
    return expected;
  }

  std::unique_ptr<RunningProgram> program_;
  int port_ = 0;
  std::vector<std::string> startUp_;
};

TEST_F(ServingProgram, StatusAnswersEveryMethodAlike) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const auto reply = httpExchange(port_, std::string(method) +
                                               " /status?probe=1 HTTP/1.1\r\nHost: phone\r\n"
                                               "Content-Length: 0\r\n\r\n");
    ASSERT_TRUE(reply) << method << ": " << reply.error().message();
    EXPECT_EQ(reply->status, 200) << method;
    EXPECT_EQ(reply->header("Content-Type"), "application/json") << method;
    EXPECT_EQ(reply->body, statusBody(port_)) << method;
  }
}

// The program serves /pair and /text with their own refusals, and a refused pairing or
// session leaves no log line.
TEST_F(ServingProgram, PairAndTextRoutesRefuseWhatTheyMust) {
  const struct {
    const char* request;
    int status;
    const char* contentType;
    const char* body;
  } cases[] = {
      {"GET /pair HTTP/1.1\r\n\r\n", 405, "text/plain; charset=utf-8", "Method not allowed\n"},
      {"POST /pair HTTP/1.1\r\nContent-Length: 1\r\n\r\n{", 400, "text/plain; charset=utf-8",
       "Invalid JSON\n"},
      {"POST /pair HTTP/1.1\r\nContent-Length: 24\r\n\r\n{\"pairing_token\":\"0123\"}", 401,
       "application/json",
       "{\"status\":\"error\",\"message\":\"Invalid or expired pairing token\"}\n"},
      {"POST /text HTTP/1.1\r\nContent-Length: 4\r\n\r\nnull", 401, "text/plain; charset=utf-8",
       "Missing authorization header\n"},
      {"POST /text HTTP/1.1\r\nAuthorization: Bearer 0123\r\nContent-Length: 4\r\n\r\nnull", 401,
       "text/plain; charset=utf-8", "Invalid or expired session token\n"},
  };
  for (const auto& c : cases) {
    const auto reply = httpExchange(port_, c.request);
    ASSERT_TRUE(reply) << c.request << ": " << reply.error().message();
    EXPECT_EQ(reply->status, c.status) << c.request;
    EXPECT_EQ(reply->header("Content-Type"), c.contentType) << c.request;
    EXPECT_EQ(reply->body, c.body) << c.request;
  }
  // A line logged for a request comes before its answer, so before the lines of the end.
  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(logMessages(log()), startUpThenEndBy("terminated"));
}

TEST(PortChoice, TakenPortIsSkippedAndStatusReportsTheNextFreeOne) {
  // Held as another program would hold it: the first port of the range that is free now.
  std::optional<TcpListener> taken;
  int port = 8080;
  for (; port < 8089; ++port) {
    if (auto listener = TcpListener::listenOnAllAddresses(port)) {
      taken.emplace(std::move(*listener));
      break;
    }
  }
  ASSERT_TRUE(taken) << "ports 8080-8088 are all in use";
  int expectedPort = port + 1;
  while (expectedPort < 8090 && !TcpListener::listenOnAllAddresses(expectedPort)) ++expectedPort;
  const auto address = firstLocalIPv4(*listInterfaceAddresses());
  ASSERT_TRUE(address);

  std::unique_ptr<RunningProgram> program;
  ASSERT_EQ(startServing(program), expectedPort);
  EXPECT_EQ(logMessages(program->standardError())[1],
            "Server will be available at " + *address + ":" + std::to_string(expectedPort));
  const auto reply = httpExchange(expectedPort, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->body, statusBody(expectedPort));
}

struct SignalCase {
  int signal;
  const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalWhileServing : public ServingProgram,
                           public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWhileServing, ShutsDownInOrderWithStatusZero) {
  program_->sendSignal(GetParam().signal);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(logMessages(log()), startUpThenEndBy(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileServing,
                         ::testing::Values(SignalCase{SIGTERM, "terminated"},
                                           SignalCase{SIGINT, "interrupt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request whose body is still coming when SIGTERM arrives holds the shutdown until its
// 5-second deadline; a second signal meanwhile neither shortens nor repeats it.
TEST_F(ServingProgram, HalfSentRequestHoldsShutdownUntilDeadline) {
  auto client = HttpClient::connect(port_);
  ASSERT_TRUE(client) << client.error().message();
  // A whole exchange first, so that the connection is accepted and being served.
  ASSERT_TRUE(client->exchange("GET /status HTTP/1.1\r\nHost: phone\r\n\r\n"));
  ASSERT_TRUE(
      client->send("POST /status HTTP/1.1\r\nHost: phone\r\nContent-Length: 10\r\n\r\nabc"));

  program_->sendSignal(SIGTERM);
  ASSERT_TRUE(program_->waitForLogged("Shutting down...")) << log();
  program_->sendSignal(SIGINT);
  EXPECT_EQ(program_->waitForExit(), 0);

  std::vector<std::string> expected = startUp();
  expected.push_back("Received signal terminated, shutting down gracefully...");
  expected.push_back("Shutting down...");
  expected.push_back("Server shutdown error: context deadline exceeded");
  expected.push_back("Shutdown complete");
  EXPECT_EQ(logMessages(log()), expected);
}

}  // namespace
}  // namespace skribel::testing
