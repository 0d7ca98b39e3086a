#pragma once

#include <cstdint>
#include <span>

#include "core/error.h"

namespace skribel {

// A source of cryptographically strong random bytes.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Result<void> fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's source (getentropy).
class SystemRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override;
  static SystemRandom& instance();
};

}  // namespace skribel
