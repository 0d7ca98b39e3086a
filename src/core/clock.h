#pragma once

#include <chrono>

namespace skribel {

// An instant as the store keeps it: the wall-clock and monotonic parts taken together.
// Expiry decisions compare only the monotonic parts, so moving the wall clock neither
// shortens nor lengthens a lifetime; the wall-clock part is only for texts.
struct TimeReading {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point monotonic;

  // The wall clock counts microseconds on macOS, whose steps cannot show a finer part.
  TimeReading operator+(std::chrono::nanoseconds d) const {
    return {wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(d),
            monotonic + d};
  }
  bool isAfter(const TimeReading& other) const { return monotonic > other.monotonic; }
  bool isBefore(const TimeReading& other) const { return monotonic < other.monotonic; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeReading now() const = 0;
};

// The platform's clocks. The monotonic clock does not advance while the computer sleeps.
class SystemClock final : public Clock {
 public:
  TimeReading now() const override {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  }
  static SystemClock& instance();
};

}  // namespace skribel
