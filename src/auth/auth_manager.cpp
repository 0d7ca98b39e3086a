#include "auth/auth_manager.h"

#include <array>
#include <unordered_set>

#include "auth/browser_code.h"
#include "auth/qr_image.h"
#include "auth/qr_payload.h"
#include "auth/sweep_schedule.h"
#include "core/wire_time.h"

namespace skribel {

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string toHexToken(const std::array<std::uint8_t, kTokenBytes>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

}  // namespace

AuthManager::AuthManager(AuthEnvironment environment)
    : pendingDevices(kPendingRequestRoom), environment(std::move(environment)) {}

Result<std::string> AuthManager::GenerateSecureToken() const {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  if (Result<void> filled = environment.random->fill(bytes); !filled) return filled.error();
  return toHexToken(bytes);
}

void AuthManager::SetDeviceChangeCallback(std::function<void()> callback) {
  std::unique_lock lock(mu);
  onDeviceChange = std::move(callback);
}

Result<QRCode> AuthManager::GenerateQRCode(std::string_view serverIP, int serverPort) {
  Result<std::string> token = GenerateSecureToken();
  if (!token) return Error::wrap("failed to generate pairing token", token.error());
  {
    std::unique_lock lock(mu);
    pairingTokens.insert_or_assign(
        *token, PairingEntry{environment.clock->now() + kPairingTokenLifetime, std::nullopt});
  }

  const std::optional<std::string> hostName = environment.hostName();
  // A second reading rather than the stored expiry, so the text may name an instant later than
  // the store's by the time spent reading the host name.
  const TimeReading expiresAt = environment.clock->now() + kPairingTokenLifetime;
  std::string payload = marshalQRCodeData({
      .PairingToken = *token,
      .ServerIP = std::string(serverIP),
      .ServerPort = serverPort,
      .ExpiresAt = formatWireTime(expiresAt.wall),
      .ServerName = hostName.value_or("Desktop Computer"),
  });

  Result<std::vector<std::uint8_t>> png = encodeQrPng(payload);
  if (!png) return Error::wrap("failed to generate QR code", png.error());
  return QRCode{std::move(*png), std::move(*token), std::move(payload)};
}

Result<QRCode> AuthManager::GenerateBrowserCode(std::string_view serverIP, int serverPort) {
  Result<std::string> token = GenerateSecureToken();
  if (!token) return Error::wrap("failed to generate pairing token", token.error());
  DeviceKey key;
  if (Result<void> filled = environment.random->fill(key.bytes()); !filled) {
    return Error::wrap("failed to generate device key", filled.error());
  }
  {
    std::unique_lock lock(mu);
    pairingTokens.insert_or_assign(
        *token, PairingEntry{environment.clock->now() + kPairingTokenLifetime, key});
  }
  std::string url = browserPageUrl(serverIP, serverPort, *token, keyForCode(key));
  Result<std::vector<std::uint8_t>> png = encodeQrPng(url);
  if (!png) return Error::wrap("failed to generate QR code", png.error());
  return QRCode{std::move(*png), std::move(*token), std::move(url)};
}

bool AuthManager::ConsumePairingToken(std::string_view token) {
  return TakePairingToken(token).has_value();
}

std::optional<AuthManager::PairingGrant> AuthManager::TakePairingToken(std::string_view token) {
  std::unique_lock lock(mu);
  const auto found = pairingTokens.find(token);
  if (found == pairingTokens.end()) return std::nullopt;
  PairingEntry entry = std::move(found->second);
  pairingTokens.erase(found);
  if (environment.clock->now().isAfter(entry.expiry)) return std::nullopt;
  return PairingGrant{std::move(entry.key)};
}

bool AuthManager::ValidatePairingToken(std::string_view token) const {
  return PairingTokenLeft(token).has_value();
}

std::optional<std::chrono::steady_clock::duration> AuthManager::PairingTokenLeft(
    std::string_view token) const {
  std::shared_lock lock(mu);
  const auto found = pairingTokens.find(token);
  if (found == pairingTokens.end()) return std::nullopt;
  const TimeReading now = environment.clock->now();
  if (now.isAfter(found->second.expiry)) return std::nullopt;
  return found->second.expiry.monotonic - now.monotonic;
}

Result<std::shared_ptr<const Device>> AuthManager::CreateDevice(const PairingRequest& req,
                                                                std::optional<DeviceKey> key) {
  Result<std::string> token = GenerateSecureToken();
  if (!token) return Error::wrap("failed to generate session token", token.error());
  const TimeReading connectedAt = environment.clock->now();
  const TimeReading lastSeen = environment.clock->now();
  const TimeReading expiresAt = environment.clock->now() + kSessionLifetime;
  auto device = std::make_shared<Device>(req.DeviceID, req.DeviceName, req.DeviceType, *token,
                                         connectedAt, lastSeen, expiresAt, std::move(key));
  {
    std::unique_lock lock(mu);
    devices.insert_or_assign(device->ID, device);
    sessionTokens.insert_or_assign(std::move(*token), device->ID);
  }
  return std::shared_ptr<const Device>(std::move(device));
}

std::shared_ptr<const Device> AuthManager::ValidateSessionToken(std::string_view token) {
  std::unique_lock lock(mu);
  const auto session = sessionTokens.find(token);
  if (session == sessionTokens.end()) return nullptr;
  const auto device = devices.find(session->second);
  if (device == devices.end()) {
    sessionTokens.erase(session);
    return nullptr;
  }
  const TimeReading now = environment.clock->now();
  if (now.isAfter(device->second->ExpiresAt)) {
    forgetDevice(device);
    return nullptr;
  }
  device->second->LastSeen = now;
  return device->second;
}

bool AuthManager::RevokeDevice(std::string_view deviceID) {
  std::unique_lock lock(mu);
  const auto device = devices.find(deviceID);
  if (device == devices.end()) {
    std::erase_if(sessionTokens, [&](const auto& entry) { return entry.second == deviceID; });
    return false;
  }
  forgetDevice(device);
  return true;
}

AuthManager::DeviceMap::iterator AuthManager::forgetDevice(DeviceMap::const_iterator device) {
  // Every token naming the device goes with it, not only the record's own: after a second
  // pairing under one device ID the earlier token names the same ID, and left behind it would
  // come back to life with the next pairing under that ID, long past its 24 hours.
  const std::string& id = device->first;
  std::erase_if(sessionTokens, [&](const auto& entry) { return entry.second == id; });
  return devices.erase(device);
}

std::vector<std::shared_ptr<const Device>> AuthManager::GetDevices() const {
  std::shared_lock lock(mu);
  std::vector<std::shared_ptr<const Device>> list;
  list.reserve(devices.size());
  for (const auto& [id, device] : devices) list.push_back(device);
  return list;
}

TimeReading AuthManager::LastSeen(const Device& device) const {
  std::shared_lock lock(mu);
  return device.LastSeen;
}

void AuthManager::CleanupExpiredTokens() {
  std::unique_lock lock(mu);
  const TimeReading now = environment.clock->now();
  std::erase_if(pairingTokens,
                [&](const auto& entry) { return entry.second.expiry.isBefore(now); });
  // Collected first so that one pass withdraws the tokens of all expired devices at once.
  std::unordered_set<std::string> expired;
  for (auto device = devices.begin(); device != devices.end();) {
    if (device->second->ExpiresAt.isBefore(now)) {
      expired.insert(device->first);
      device = devices.erase(device);
    } else {
      ++device;
    }
  }
  const std::size_t removed = expired.size();
  if (removed > 0) {
    std::erase_if(sessionTokens, [&](const auto& entry) { return expired.contains(entry.second); });
  }
  // Handed to another task, so a callback that asks the store for its devices waits for this
  // sweep to release the lock instead of deadlocking on it.
  if (removed > 0 && onDeviceChange) callbackTasks.post(onDeviceChange);
}

void AuthManager::StartCleanupRoutine() {
  std::call_once(cleanupStarted, [this] { cleanupTask.start([this] { runCleanupRoutine(); }); });
}

void AuthManager::runCleanupRoutine() {
  SweepSchedule schedule(std::chrono::steady_clock::now(), environment.sweepPeriod);
  while (!cleanupTask.sleepUntil(schedule.nextDue())) {
    schedule.take(std::chrono::steady_clock::now());
    CleanupExpiredTokens();
  }
}

std::shared_ptr<AuthManager> NewAuthManager() { return std::make_shared<AuthManager>(); }

}  // namespace skribel
