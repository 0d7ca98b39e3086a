#pragma once

#include <sodium.h>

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

}  // namespace skribel::testing
