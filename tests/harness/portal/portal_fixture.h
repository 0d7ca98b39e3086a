#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/recorder_process.h"
#include "harness/scoped_environment.h"

namespace skribel::testing {

// A private session bus (dbus-daemon of our own) and on demand the stand-in portal on it.
class StandInPortal {
 public:
  StandInPortal();

  const std::string& busAddress() const { return address_; }
  void start(unsigned version);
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
  void tell(const std::string& command);

 private:
  std::unique_ptr<RecorderProcess> bus_;
  std::unique_ptr<RecorderProcess> portal_;
  std::string address_;
};

// The stand-in portal's bus as the session bus of this process (DBUS_SESSION_BUS_ADDRESS).
class PortalFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  void startPortal(unsigned version) { portal_.start(version); }
  std::vector<std::string> calls() { return portal_.calls(); }
  StandInPortal::Keys keys() { return portal_.keys(); }
  void tellPortal(const std::string& command) { portal_.tell(command); }

  ScopedEnvironment environment_{"DBUS_SESSION_BUS_ADDRESS"};
  StandInPortal portal_;
};

}  // namespace skribel::testing
