#include "harness/manual_clock.h"

namespace skribel::testing {

ManualClock::ManualClock()
    : now_{std::chrono::system_clock::time_point(std::chrono::seconds(1'741'944'413)),
           std::chrono::steady_clock::time_point(std::chrono::hours(1000))} {}

TimeReading ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_ = now_ + d;
}

void ManualClock::advanceWall(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_.wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void ManualClock::advanceMonotonic(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_.monotonic += d;
}

void ManualClock::setWall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  now_.wall = wall;
}

}  // namespace skribel::testing
