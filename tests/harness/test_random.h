#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/random_source.h"

namespace skribel::testing {

// A random source whose next draws can be dictated and which can be made to fail; other draws
// come from a fixed-seed generator, so tokens differ but runs repeat.
class TestRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    std::lock_guard lock(mutex_);
    if (failure_) return Error(*failure_);
    if (!dictated_.empty()) {
      std::copy_n(dictated_.front().begin(), out.size(), out.begin());
      dictated_.pop_front();
      return {};
    }
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(generator_());
    return {};
  }

  void dictate(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    dictated_.push_back(std::move(bytes));
  }
  // The next token drawn will be 64 copies of `digit`, such as "aaaa...a".
  std::string dictateToken(char digit) {
    const int nibble = digit <= '9' ? digit - '0' : digit - 'a' + 10;
    dictate(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(nibble * 17)));
    return std::string(64, digit);
  }
  void failWith(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> dictated_;
  std::optional<std::string> failure_;
  std::mt19937 generator_{20250314};
};

}  // namespace skribel::testing
