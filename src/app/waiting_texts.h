#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace skribel {

// The /text requests waiting for their event to be typed. Each holds its connection, and with
// it a descriptor, until typing answers it, and typing may wait long (a consent dialog left
// open, a hung tool); a phone whose client sends again when no answer comes adds one each
// time. Bounded in all and for each phone, so that connections remain for /status, /pair and
// the other phones; beyond a bound a request is refused at once, untyped.
class WaitingTexts {
 public:
  // Phones normally send one event at a time and wait for its answer.
  static constexpr std::size_t kMaxPerDevice = 32;

  struct Limits {
    std::size_t inAll;
    std::size_t perDevice;
  };
  // The bounds for a server that holds `connections` at once: half of them may wait for
  // typing, and one phone may hold at most kMaxPerDevice of those.
  static Limits forConnections(std::size_t connections);

  explicit WaitingTexts(Limits limits) : limits_(limits) {}

  // Counts a request of the phone `deviceID` as waiting; when a bound is reached, counts
  // nothing and gives the text to refuse it with.
  std::optional<std::string> enter(const std::string& deviceID);
  // Its event has been typed, or has failed.
  void leave(const std::string& deviceID);

 private:
  const Limits limits_;
  std::mutex mutex_;
  std::size_t inAll_ = 0;
  std::unordered_map<std::string, std::size_t> perDevice_;
};

}  // namespace skribel
