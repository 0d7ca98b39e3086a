#pragma once

#include <chrono>

namespace skribel {

// The ticks of a periodic timer, due at start + k·period for k = 1, 2, ..., delivered like a
// ticker with room for one tick: a tick that falls due while a pass runs is held over and
// starts the next pass as soon as that one ends; the other ticks of that time are dropped.
class SweepSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  SweepSchedule(TimePoint start, Duration period) : start_(start), period_(period), taken_(start) {}

  // When the next pass may begin: the first tick after the last one was taken. It is already
  // past when a tick fell due during the last pass.
  TimePoint nextDue() const { return start_ + period_ * ((taken_ - start_) / period_ + 1); }

  // A pass begins at `now`, taking the tick that is due.
  void take(TimePoint now) { taken_ = now; }

 private:
  TimePoint start_;
  Duration period_;
  TimePoint taken_;
};

}  // namespace skribel
