#include "app/companion_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/termination_signals.h"
#include "harness/free_ports.h"
#include "harness/http_client.h"
#include "harness/log_capture.h"
#include "harness/recording_injector.h"
#include "harness/served_companion.h"
#include "harness/test_store.h"

namespace skribel {
namespace {

TEST(Shutdown, ConcurrentCallersRunItOnce) {
  testing::LogCapture log;
  CompanionApp app(Config{}, nullptr);
  EXPECT_FALSE(app.shutdownStarted());

  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { app.shutdown(); });
  for (auto& caller : callers) caller.join();
  app.shutdown();

  EXPECT_TRUE(app.shutdownStarted());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

// A caller that comes while another's shutdown waits for a request in progress waits for that
// shutdown to finish, instead of returning at once to end the process under it: the event being
// typed is answered, and each line is written once.
TEST(Shutdown, ACallerDuringTheDrainWaitsUntilItHasFinished) {
  testing::LogCapture log;
  testing::TestStore t;
  const std::string session = t.pair("pixel-8")->SessionToken;
  auto injector = std::make_shared<testing::RecordingInjector>();
  Config config;
  config.Port = testing::freePortRun(1);
  // The store is the test's own; the application only borrows it.
  CompanionApp app(config, std::shared_ptr<AuthManager>(std::shared_ptr<void>(), &t.store),
                   Platform{.injector = injector});
  ASSERT_TRUE(app.setupTCPServer());
  injector->hold();
  std::optional<testing::HttpClient> phone;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!phone && std::chrono::steady_clock::now() < deadline) {  // the server starts listening
    if (auto connected = testing::HttpClient::connect(config.Port)) {
      phone.emplace(std::move(*connected));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(phone);
  ASSERT_TRUE(phone->send(testing::requestText("POST", "/text", testing::textBody("typed"),
                                               "Authorization: Bearer " + session + "\r\n")));
  injector->waitForCalls(1);

  std::thread first([&] { app.shutdown(); });
  ASSERT_TRUE(testing::waitUntilRefused(config.Port));
  std::atomic<bool> secondReturned = false;
  std::thread second([&] {
    app.shutdown();
    secondReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(secondReturned) << "returned while the first drain still waited for typing";
  injector->release();
  first.join();
  second.join();

  const auto reply = phone->receive();
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->status, 200);
  const std::vector<std::string> messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Shutting down..."), 1);
  EXPECT_EQ(messages.back(), "Shutdown complete");
}

struct SignalCase {
  int signal;
  const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalDuringStartUp : public ::testing::TestWithParam<SignalCase> {};

// The signal arrives while Start still looks for the local address, before any server exists:
// the signal task shuts down without one and ends the process with status 0.
TEST_P(SignalDuringStartUp, ShutsDownWithoutServerAndExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SignalCase c = GetParam();
  Platform platform;
  platform.interfaceAddresses = [&c]() -> Result<std::vector<InterfaceAddress>> {
    ::kill(::getpid(), c.signal);
    waitForProcessEnd();
  };
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(
      {
        CompanionApp app(Config{}, nullptr, platform);
        (void)app.Start();
      },
      ::testing::ExitedWithCode(0),
      "^" + stamp + "Received signal " + c.name + ", shutting down gracefully\\.\\.\\.\n" + stamp +
          "Shutting down\\.\\.\\.\n" + stamp + "Shutdown complete\n$");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringStartUp,
                         ::testing::Values(SignalCase{SIGTERM, "terminated"},
                                           SignalCase{SIGINT, "interrupt"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Injection, GoesToThePlatformsInjectorWithItsResult) {
  auto injector = std::make_shared<testing::RecordingInjector>();
  CompanionApp app(Config{}, nullptr, Platform{listInterfaceAddresses, injector});

  EXPECT_TRUE(app.injectText("héllo"));
  EXPECT_TRUE(app.injectBackspace());
  injector->failWith("the keyboard is gone");
  const Result<void> newline = app.injectNewline();

  EXPECT_EQ(injector->calls(),
            (std::vector<testing::InjectorCall>{{"text", "héllo"}, {"backspace"}, {"newline"}}));
  ASSERT_FALSE(newline);
  EXPECT_EQ(newline.error().message(), "the keyboard is gone");
}

}  // namespace
}  // namespace skribel
