#pragma once

#include <vector>

#include "core/error.h"
#include "input/typing_plan.h"

namespace skribel {

// One way of typing into the focused application on Linux (X11, the Wayland virtual keyboard,
// the desktop portal), held by LinuxInjector from one event to the next. Calls come one at a
// time, under the injector's lock.
class Typist {
 public:
  virtual ~Typist() = default;
  // Types the strokes in order and returns once they have been handed on to the system. A
  // failure that came once keys had begun to go out carries the progress (Error::progress) in
  // strokes: those the system took, then those it may or may not have taken; a failure
  // without one typed nothing.
  virtual Result<void> type(const std::vector<Stroke>& strokes) = 0;
  // True once this way is gone for good (the connection broke, the session was closed): the
  // next event chooses a way again.
  virtual bool lost() const = 0;
};

}  // namespace skribel
