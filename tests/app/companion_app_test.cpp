#include "app/companion_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/termination_signals.h"
#include "harness/log_capture.h"
#include "harness/recording_injector.h"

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
