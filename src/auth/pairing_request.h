#pragma once

#include <string>

namespace skribel {

// What a phone sends to pair: the one-time token it scanned and its description of itself.
struct PairingRequest {
  std::string PairingToken;  // JSON "pairing_token"
  std::string DeviceName;    // JSON "device_name"
  std::string DeviceType;    // JSON "device_type"
  std::string DeviceID;      // JSON "device_id"
};

}  // namespace skribel
