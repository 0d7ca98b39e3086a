#pragma once

#include <boost/circular_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auth/callback_worker.h"
#include "auth/device.h"
#include "auth/device_key.h"
#include "auth/host_name.h"
#include "auth/pairing_request.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/random_source.h"
#include "core/stoppable_thread.h"

namespace skribel {

// What the store takes from the outside world; tests replace the parts they steer.
struct AuthEnvironment {
  const Clock* clock = &SystemClock::instance();
  RandomSource* random = &SystemRandom::instance();
  HostNameReader hostName = readKernelHostName;
  std::chrono::steady_clock::duration sweepPeriod = std::chrono::seconds(60);
};

// A pairing code ready to show: the PNG image, the pairing token it carries and the payload
// text it encodes. The payload holds the whole token: it may be handed to the user (the
// clipboard), never to the log.
struct QRCode {
  std::vector<std::uint8_t> png;
  std::string token;
  std::string payload;
};

// The in-memory store that decides which phone may type: outstanding one-time pairing tokens,
// paired devices and their session tokens, and the sweep that expires them. One store is
// shared by the HTTP handlers, the desktop front end and its own cleanup task. Destroying it
// stops the cleanup task and waits for a device-change callback that is running.
class AuthManager {
 public:
  static constexpr std::chrono::seconds kPairingTokenLifetime{300};
  static constexpr std::chrono::hours kSessionLifetime{24};
  static constexpr std::size_t kPendingRequestRoom = 10;

  explicit AuthManager(AuthEnvironment environment = {});
  AuthManager(const AuthManager&) = delete;
  AuthManager& operator=(const AuthManager&) = delete;

  // 64 lowercase hex digits from 32 random bytes, or the random source's failure unchanged.
  Result<std::string> GenerateSecureToken() const;

  void SetDeviceChangeCallback(std::function<void()> callback);

  // Mints a pairing token valid for 300 seconds and renders it, with the address, port, host
  // name and expiry a phone needs, as a 256×256 PNG QR code. The token stays outstanding even
  // when rendering fails.
  Result<QRCode> GenerateQRCode(std::string_view serverIP, int serverPort);

  // True at most once per token: when it is outstanding and its expiry has not passed. The
  // token is withdrawn whenever it is found.
  bool ConsumePairingToken(std::string_view token);

  // What a consumed pairing token carried: the device key minted with it, for a phone page's.
  struct PairingGrant {
    std::optional<DeviceKey> key;
  };
  // ConsumePairingToken that also hands over the token's device key; nothing when it would
  // answer false.
  std::optional<PairingGrant> TakePairingToken(std::string_view token);

  // The same for the phone page: a pairing token valid for 300 seconds and a device key that
  // goes with it, both in the code of the page's address (see browser_code.h); the payload is
  // that address.
  Result<QRCode> GenerateBrowserCode(std::string_view serverIP, int serverPort);

  // Whether the token is outstanding and unexpired; does not consume it.
  bool ValidatePairingToken(std::string_view token) const;
  // How long the token stays good, on the store's monotonic clock: none once it is spent or
  // expired.
  std::optional<std::chrono::steady_clock::duration> PairingTokenLeft(std::string_view token) const;

  // Registers the phone with a fresh 24-hour session token, replacing any record with the
  // same device ID, and with the key its pairing token carried, if any. Does not start the
  // device-change callback.
  Result<std::shared_ptr<const Device>> CreateDevice(const PairingRequest& req,
                                                     std::optional<DeviceKey> key = {});

  // The record that the session token names, its LastSeen refreshed; null when the token
  // names nothing or its record has expired (both are then withdrawn).
  std::shared_ptr<const Device> ValidateSessionToken(std::string_view token);

  // Removes the device and every session token that names it; whether a device was there.
  bool RevokeDevice(std::string_view deviceID);

  // Every record held, expired ones that no sweep has removed yet included; in no order.
  std::vector<std::shared_ptr<const Device>> GetDevices() const;

  // When the device's session token last passed ValidateSessionToken, read under the lock.
  TimeReading LastSeen(const Device& device) const;

  // One sweep: withdraws the pairing tokens and devices whose expiry lies before now and
  // starts the device-change callback on its own task when a device went.
  void CleanupExpiredTokens();

  // Starts the task that sweeps every sweep period (60 seconds), the first a period after
  // start. Later calls do nothing.
  void StartCleanupRoutine();

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  template <class T>
  using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

  using DeviceMap = StringMap<std::shared_ptr<Device>>;
  // Withdraws the record and every session token naming its device ID. Needs the write lock.
  DeviceMap::iterator forgetDevice(DeviceMap::const_iterator device);
  void runCleanupRoutine();

  struct PairingEntry {
    TimeReading expiry;
    std::optional<DeviceKey> key;  // minted with a phone page's token
  };

  mutable std::shared_mutex mu;           // guards the three maps and onDeviceChange
  StringMap<PairingEntry> pairingTokens;  // token → expiry and key
  DeviceMap devices;                      // device ID → record
  StringMap<std::string> sessionTokens;   // session token → device ID
  // Room for pairing requests awaiting approval on the desktop; nothing queues any yet.
  boost::circular_buffer<std::shared_ptr<PairingRequest>> pendingDevices;
  std::function<void()> onDeviceChange;

  const AuthEnvironment environment;
  CallbackWorker callbackTasks;
  std::once_flag cleanupStarted;
  StoppableThread cleanupTask;  // last: stopped and joined before anything it uses goes
};

// A store on the system clock, the system's random source and the kernel's host name.
std::shared_ptr<AuthManager> NewAuthManager();

}  // namespace skribel
