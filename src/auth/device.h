#pragma once

#include <optional>
#include <string>
#include <utility>

#include "auth/device_key.h"
#include "core/clock.h"

namespace skribel {

class AuthManager;

// A paired phone. Records are shared: the store and everyone it handed the record to hold the
// same one, and it stays valid after the store lets go of it. Only LastSeen changes after
// creation, under the store's write lock; it is therefore private and read through
// AuthManager::LastSeen, while the fixed fields may be read without any lock.
class Device {
 public:
  Device(std::string id, std::string name, std::string type, std::string sessionToken,
         TimeReading connectedAt, TimeReading lastSeen, TimeReading expiresAt,
         std::optional<DeviceKey> key = {})
      : ID(std::move(id)),
        Name(std::move(name)),
        Type(std::move(type)),
        SessionToken(std::move(sessionToken)),
        ConnectedAt(connectedAt),
        LastSeen(lastSeen),
        ExpiresAt(expiresAt),
        Key(std::move(key)) {}

  const std::string ID;            // JSON "id": the device ID the phone sent; its key in the store
  const std::string Name;          // JSON "name"
  const std::string Type;          // JSON "type"
  const std::string SessionToken;  // JSON "session_token"
  const TimeReading ConnectedAt;   // JSON "connected_at"

 private:
  friend class AuthManager;
  TimeReading LastSeen;  // JSON "last_seen"; guarded by AuthManager::mu

 public:
  const TimeReading ExpiresAt;  // JSON "expires_at": 24 hours after creation, never extended
  // A phone page's key, with which every event it sends is sealed; none for the app's phones.
  // Never written out.
  const std::optional<DeviceKey> Key;
};

}  // namespace skribel
