#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/random_source.h"

namespace skribel {

Result<void> SystemRandom::fill(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxRequest = std::numeric_limits<ULONG>::max();
  for (std::size_t done = 0; done < out.size(); done += kMaxRequest) {
    const auto n = static_cast<ULONG>(std::min(kMaxRequest, out.size() - done));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[32];
      std::snprintf(text, sizeof text, "BCryptGenRandom: status 0x%08lx",
                    static_cast<unsigned long>(status));
      return Error(text);
    }
  }
  return {};
}

SystemRandom& SystemRandom::instance() {
  static SystemRandom random;
  return random;
}

}  // namespace skribel
