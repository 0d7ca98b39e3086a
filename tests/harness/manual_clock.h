#pragma once

#include <chrono>
#include <mutex>

#include "core/clock.h"

namespace skribel::testing {

// A clock that moves only when told; the wall and monotonic parts can move apart, as they do
// when the wall clock is set or the computer sleeps.
class ManualClock final : public Clock {
 public:
  ManualClock();
  TimeReading now() const override;

  void advance(std::chrono::nanoseconds d);           // both parts
  void advanceWall(std::chrono::nanoseconds d);       // the wall clock is set
  void advanceMonotonic(std::chrono::nanoseconds d);  // uptime passes without wall time
  void setWall(std::chrono::system_clock::time_point wall);

 private:
  mutable std::mutex mutex_;
  TimeReading now_;
};

}  // namespace skribel::testing
