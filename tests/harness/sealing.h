#pragma once

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skribel::testing {

// The sealed form of `plain` as a phone page makes it: standard base64 of the nonce followed by
// the secretbox of `plain` under the 32-byte `key`. libsodium must be initialised.
inline std::string sealWithNonce(const unsigned char* key, const unsigned char* nonce,
                                 std::string_view plain) {
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  std::copy(nonce, nonce + crypto_secretbox_NONCEBYTES, sealed.begin());
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key);
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// The same with a fresh random nonce.
inline std::string seal(const unsigned char* key, std::string_view plain) {
  unsigned char nonce[crypto_secretbox_NONCEBYTES];
  randombytes_buf(nonce, sizeof nonce);
  return sealWithNonce(key, nonce, plain);
}

// What a sealed form holds: its nonce (raw bytes) and the text it opens to.
struct OpenedSeal {
  std::string nonce;
  std::string plain;
};

// `sealed` opened with the 32-byte `key`; nullopt when it is not a sealed form or does not open
// with that key.
inline std::optional<OpenedSeal> openSeal(const unsigned char* key, std::string_view sealed) {
  std::vector<unsigned char> bytes(sealed.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const unsigned char* nonce = bytes.data();
  const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t boxLength = length - crypto_secretbox_NONCEBYTES;
  std::string plain(boxLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxLength,
                                 nonce, key) != 0) {
    return std::nullopt;
  }
  return OpenedSeal{std::string(nonce, nonce + crypto_secretbox_NONCEBYTES), std::move(plain)};
}

// The plain bytes of a sealed text under the 32-byte `key`; none when it does not open.
inline std::optional<std::string> openWith(const unsigned char* key, std::string_view sealed) {
  std::optional<OpenedSeal> opened = openSeal(key, sealed);
  if (!opened) return std::nullopt;
  return std::move(opened->plain);
}

// The key in a browser code's link ("http://<address>:<port>/#<token>.<key>"), as bytes; empty
// when the link holds none.
inline std::vector<unsigned char> keyOfLink(std::string_view link) {
  const std::size_t dot = link.find('.', link.find('#'));
  if (dot == std::string_view::npos) return {};
  const std::string_view encoded = link.substr(dot + 1);
  std::vector<unsigned char> key(crypto_secretbox_KEYBYTES);
  std::size_t length = 0;
  if (sodium_base642bin(key.data(), key.size(), encoded.data(), encoded.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != key.size()) {
    return {};
  }
  return key;
}

}  // namespace skribel::testing
