#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "auth/auth_manager.h"

namespace skribel {

// A paired phone as the device dialog lists it: a copy of what the store holds, taken under
// its lock, so that no widget reads a record the store may be changing.
struct PairedDevice {
  std::string id;  // the key that Forget revokes; never shown
  std::string name;
  std::string type;
  std::chrono::system_clock::time_point pairedAt;
  std::chrono::system_clock::time_point lastSeen;

  bool operator==(const PairedDevice&) const = default;
};

// Every device the store holds (GetDevices), in the order they paired.
std::vector<PairedDevice> pairedDevices(const AuthManager& store);

// "Forget": the device and every session token naming it go from the store at once, logged.
// The store's lock is held only while they are taken out; a request of that phone already past
// its session check goes on, and its next one is refused.
void forgetDevice(AuthManager& store, const PairedDevice& device);

}  // namespace skribel
