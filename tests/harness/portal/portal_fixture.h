#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/recorder_process.h"
#include "harness/scoped_environment.h"

namespace skribel::testing {

// A private session bus (dbus-daemon of our own, DBUS_SESSION_BUS_ADDRESS pointing at it),
// and on demand the stand-in portal on it.
class PortalFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  void startPortal(unsigned version);
  // The portal's lines since the last call: every call it received so far.
  std::vector<std::string> calls();
  // What the keys among those calls type, from their symbols; and whether every press was
  // released at once. Calls other than keys stay in `others`.
  struct Keys {
    std::string text;
    bool paired = true;
    std::vector<std::string> others;
  };
  Keys keys();
  void tellPortal(const std::string& command);

  ScopedEnvironment environment_{"DBUS_SESSION_BUS_ADDRESS"};
  std::unique_ptr<RecorderProcess> bus_;
  std::unique_ptr<RecorderProcess> portal_;
  std::string address_;
};

}  // namespace skribel::testing
