#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/random_source.h"
#include "core/system_error.h"

#if defined(__APPLE__)
#include <sys/random.h>
#endif

namespace skribel {

Result<void> SystemRandom::fill(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxRequest = 256;  // getentropy's limit per call
  for (std::size_t done = 0; done < out.size(); done += kMaxRequest) {
    const std::size_t n = std::min(kMaxRequest, out.size() - done);
    if (::getentropy(out.data() + done, n) != 0) {
      return systemError("getentropy", errno);
    }
  }
  return {};
}

SystemRandom& SystemRandom::instance() {
  static SystemRandom random;
  return random;
}

}  // namespace skribel
