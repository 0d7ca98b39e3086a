// Feeds arbitrary input to the opening of a phone page's sealed events, as /text opens them:
// the request body's "sealed" member, opened under the device's key, then the event read from
// what opened. Beyond running clean under the sanitizers, half the inputs are plain events
// sealed here under the key: they must open to exactly what was sealed, and the same sealed
// text with any one byte changed must not open; sealed as the program seals its answers, they
// must open to themselves followed by fewer than 64 spaces, a multiple of 64 bytes in all.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/device_key.h"
#include "core/json_reader.h"
#include "harness/sealing.h"

namespace {

void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

// The key of docs/protocol.md's worked example: bytes 0 to 31.
skribel::DeviceKey exampleKey() {
  std::array<std::uint8_t, skribel::DeviceKey::kBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return skribel::DeviceKey(bytes);
}

// The event as /text reads it from what opened.
void readEvent(std::string_view plain) {
  std::string type;
  std::string content;
  std::optional<std::uint64_t> number;
  const skribel::JsonField fields[] = {
      {"type", &type}, {"content", &content}, {"event_number", nullptr, &number}};
  (void)skribel::readJsonRecord(plain, fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skribel;
  static const bool sodiumReady = sodium_init() >= 0;
  check(sodiumReady, "libsodium starts");
  static const DeviceKey key = exampleKey();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (data[0] % 2 == 0) {
    // A request body as it comes.
    std::string sealed;
    const JsonField fields[] = {{"sealed", &sealed}};
    if (!readJsonRecord(rest, fields)) return 0;
    if (Result<std::string> opened = openSealed(key, sealed)) readEvent(*opened);
    return 0;
  }

  // A plain event, sealed here with a nonce from its first bytes.
  unsigned char nonce[crypto_secretbox_NONCEBYTES] = {};
  for (std::size_t i = 0; i < sizeof nonce && i < rest.size(); ++i) {
    nonce[i] = static_cast<unsigned char>(rest[i]);
  }
  const std::string sealed = skribel::testing::sealWithNonce(key.data(), nonce, rest);
  const Result<std::string> opened = openSealed(key, sealed);
  check(opened.ok() && *opened == rest, "what was sealed opens to itself");
  readEvent(*opened);

  const Result<std::string> padded = openSealed(key, sealPadded(key, std::string(rest)));
  check(padded.ok() && padded->starts_with(rest), "what was sealed padded opens to itself");
  check(padded->size() % kSealedPadding == 0 && padded->size() - rest.size() < kSealedPadding,
        "the padding fills up to the next multiple of 64 bytes");
  check(padded->find_first_not_of(' ', rest.size()) == std::string::npos, "the padding is spaces");

  std::string changed = sealed;
  const std::size_t at = static_cast<std::size_t>(data[0] >> 1) * 7919 % changed.size();
  // The strict base64 form has one text per byte string, so any other text is other bytes
  // (or no bytes at all).
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  check(!openSealed(key, changed).ok(), "a changed byte does not open");
  return 0;
}
