#pragma once

#include <string_view>

#include "core/error.h"

namespace skribel {

// Types input events into whichever application has the keyboard focus. Each call returns
// once its keystrokes have been sent, or with an error a person can read.
class Injector {
 public:
  virtual ~Injector() = default;
  virtual Result<void> injectText(std::string_view text) = 0;
  virtual Result<void> injectBackspace() = 0;
  virtual Result<void> injectNewline() = 0;
  // Whether an event that failed with `error` makes the events that waited behind it fail with
  // the same error, untyped: the user refused to let this program type, and typing them would
  // ask again at once.
  virtual bool failsWaitingEvents(const Error&) const { return false; }
};

}  // namespace skribel
