#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// The secret a phone page shares with the program: minted with a pairing token for the phone
// page's code, carried to the phone inside that code only, and kept with the paired device.
// It never crosses the network, reaches the log or lands on disk; its memory is wiped when
// it goes.
class DeviceKey {
 public:
  static constexpr std::size_t kBytes = 32;

  DeviceKey() = default;
  explicit DeviceKey(const std::array<std::uint8_t, kBytes>& bytes) : bytes_(bytes) {}
  DeviceKey(const DeviceKey&) = default;
  DeviceKey& operator=(const DeviceKey&) = default;
  ~DeviceKey();

  const std::uint8_t* data() const { return bytes_.data(); }
  std::array<std::uint8_t, kBytes>& bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kBytes> bytes_{};
};

// The key as the phone page's code carries it: base64url without padding, 43 characters.
std::string keyForCode(const DeviceKey& key);

// Sealed plain bytes are padded to a multiple of this many bytes, so that the length of what
// crosses the network tells one short text from another, or a key from a text, no more.
inline constexpr std::size_t kSealedPadding = 64;

// `plain`, a JSON text, padded with spaces (which JSON readers skip) to a multiple of
// kSealedPadding bytes, sealed under `key` with a fresh random nonce: the form openSealed opens.
std::string sealPadded(const DeviceKey& key, std::string plain);

// A sealed text's plain bytes: the text is the standard base64 form (with padding) of a
// 24-byte nonce followed by an XSalsa20-Poly1305 secretbox of the plain bytes under `key`
// (its 16-byte authenticator, then the ciphertext). Fails with "not base64", "too short" or
// "does not open"; nothing of a text that does not open is given out.
Result<std::string> openSealed(const DeviceKey& key, std::string_view sealed);

}  // namespace skribel
