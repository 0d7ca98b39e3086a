#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "auth/auth_manager.h"
#include "harness/manual_clock.h"
#include "harness/test_random.h"

namespace skribel::testing {

// A store on a manual clock and a steerable random source, on a computer named "studio".
struct TestStore {
  explicit TestStore(std::chrono::steady_clock::duration sweepPeriod = std::chrono::seconds(60))
      : store({.clock = &clock,
               .random = &random,
               .hostName = [this] { return hostName; },
               .sweepPeriod = sweepPeriod}) {}

  std::string mintPairingToken() {
    Result<QRCode> code = store.GenerateQRCode("192.168.1.20", 8080);
    return code ? code->token : "";
  }

  std::shared_ptr<const Device> pair(const std::string& deviceID,
                                     const std::string& name = "Pixel 8",
                                     const std::string& type = "android") {
    Result<std::shared_ptr<const Device>> device = store.CreateDevice(
        {.PairingToken = "", .DeviceName = name, .DeviceType = type, .DeviceID = deviceID});
    return device ? *device : nullptr;
  }

  ManualClock clock;
  TestRandom random;
  std::optional<std::string> hostName = "studio";
  AuthManager store;  // last: it uses the others until it is gone
};

}  // namespace skribel::testing
