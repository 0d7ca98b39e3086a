#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/companion_app.h"
#include "core/text_format.h"
#include "harness/free_ports.h"
#include "harness/log_capture.h"
#include "net/tcp_listener.h"

namespace skribel {
namespace {

Platform interfaces(std::vector<InterfaceAddress> addresses) {
  Platform platform;
  platform.interfaceAddresses = [addresses]() -> Result<std::vector<InterfaceAddress>> {
    return addresses;
  };
  return platform;
}

TEST(SetupBLEPeripheral, StoresProbedPortAndLogsAddress) {
  testing::LogCapture log;
  Config config;
  config.Port = testing::freePortRun(1);
  config.PortRange = 1;
  CompanionApp app(config, nullptr,
                   interfaces({{"lo", {127, 0, 0, 1}, true}, {"wlan0", {192, 168, 1, 20}, true}}));

  const Result<void> prepared = app.setupBLEPeripheral();

  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(app.currentPort(), config.Port);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                format("Server will be available at 192.168.1.20:%d", config.Port),
                                "BLE peripheral functionality will be implemented later"}));
}

TEST(SetupBLEPeripheral, WrapsEachStepsFailureAndLogsNothing) {
  testing::LogCapture log;
  Config config;
  config.Port = testing::freePortRun(1);
  config.PortRange = 0;  // nothing to probe

  CompanionApp noAddress(config, nullptr, interfaces({{"lo", {127, 0, 0, 1}, true}}));
  Result<void> prepared = noAddress.setupBLEPeripheral();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(), "failed to get local IP: no valid IP address found");

  Platform unreadable;
  unreadable.interfaceAddresses = []() -> Result<std::vector<InterfaceAddress>> {
    return Error("getifaddrs: permission denied");
  };
  CompanionApp listFails(config, nullptr, unreadable);
  prepared = listFails.setupBLEPeripheral();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(), "failed to get local IP: getifaddrs: permission denied");

  CompanionApp noPort(config, nullptr, interfaces({{"eth0", {10, 0, 0, 2}, true}}));
  prepared = noPort.setupBLEPeripheral();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(),
            format("failed to find available port: no available ports in range %d-%d", config.Port,
                   config.Port));
  EXPECT_EQ(noPort.currentPort(), config.Port);

  EXPECT_TRUE(log.messages().empty());
}

// Another program takes the port between the probe and the server's listen: the serving task
// says why it cannot serve, and the set-up step still succeeds.
TEST(SetupTCPServer, PortTakenAfterTheProbeIsLoggedAsServerError) {
  testing::LogCapture log;
  Config config;
  config.Port = testing::freePortRun(1);
  config.PortRange = 1;
  CompanionApp app(config, nullptr, interfaces({{"eth0", {10, 0, 0, 2}, true}}));
  ASSERT_TRUE(app.setupBLEPeripheral());
  const auto rival = TcpListener::listenOnAllAddresses(config.Port);
  ASSERT_TRUE(rival);

  ASSERT_TRUE(app.setupTCPServer());

  std::vector<std::string> messages;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((messages = log.messages()).size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2], format("TCP server starting on port %d", config.Port));
  EXPECT_EQ(messages[3],
            format("Server error: listen tcp :%d: bind: address already in use", config.Port));
}

}  // namespace
}  // namespace skribel
