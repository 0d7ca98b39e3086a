#include "portal_fixture.h"

#include <stdlib.h>

#include "input/process_runner.h"

namespace skribel::testing {

void PortalFixture::SetUp() {
  const auto daemon = findProgram("dbus-daemon");
  ASSERT_TRUE(daemon.ok()) << "dbus-daemon is not installed";
  bus_ = std::make_unique<RecorderProcess>(
      std::vector<std::string>{*daemon, "--session", "--nofork", "--nopidfile", "--syslog-only",
                               "--print-address=1"},
      std::vector<std::string>{"PATH=/usr/bin:/bin"});
  address_ = bus_->readLine();
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

void PortalFixture::startPortal(unsigned version) {
  portal_ = std::make_unique<RecorderProcess>(
      std::vector<std::string>{SKRIBEL_STAND_IN_PORTAL_PATH, "--version", std::to_string(version)},
      std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
  ASSERT_EQ(portal_->readLine(), "ready");
}

std::vector<std::string> PortalFixture::calls() {
  portal_->send("sync");
  std::vector<std::string> lines;
  for (std::string line; (line = portal_->readLine()) != "ok";) lines.push_back(line);
  return lines;
}

void PortalFixture::tellPortal(const std::string& command) {
  portal_->send(command);
  EXPECT_EQ(portal_->readLine(), "ok");
}

}  // namespace skribel::testing
