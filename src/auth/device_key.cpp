#include "auth/device_key.h"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace skribel {

namespace {

// Safe to call from any thread, any number of times; fails only on a broken system.
void sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

DeviceKey::~DeviceKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::string keyForCode(const DeviceKey& key) {
  sodiumReady();
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(DeviceKey::kBytes, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), key.data(), DeviceKey::kBytes, kVariant);
  text.resize(text.find('\0'));
  return text;
}

std::string sealPadded(const DeviceKey& key, std::string plain) {
  sodiumReady();
  plain.append((kSealedPadding - plain.size() % kSealedPadding) % kSealedPadding, ' ');
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.data());
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kVariant);
  text.resize(text.find('\0'));
  return text;
}

Result<std::string> openSealed(const DeviceKey& key, std::string_view sealed) {
  sodiumReady();
  std::vector<unsigned char> bytes(sealed.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != sealed.data() + sealed.size()) {
    return Error("not base64");
  }
  constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (length < kOverhead) return Error("too short");
  std::string plain(length - kOverhead, '\0');
  const unsigned char* nonce = bytes.data();
  const unsigned char* box = bytes.data() + crypto_secretbox_NONCEBYTES;
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box,
                                 length - crypto_secretbox_NONCEBYTES, nonce, key.data()) != 0) {
    return Error("does not open");
  }
  return plain;
}

}  // namespace skribel
