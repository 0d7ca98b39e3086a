#pragma once

// X11 code only: this header pulls in Xlib.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/error.h"
#include "input/typing_options.h"
#include "input/x11_display.h"

namespace skribel {

// Asks the X client that has the keyboard focus whether it has handled the key events sent to
// it so far. A client translates a key event into a character only when it handles it, with
// the keyboard mapping as it finds it then; so whoever changes the mapping waits for this.
//
// The client says so by answering a _NET_WM_PING sent after those events: clients handle
// events in order, and toolkits answer pings. A client that does not answer pings is given a
// settling time after the last key event instead.
class X11ClientPing {
 public:
  X11ClientPing(X11Display& display, const TypingOptions& options);

  // The focus may have moved: the next wait looks the client up again.
  void forgetClient() { client_.reset(); }

  // Returns once the focused client has handled every event the X server sent it before now,
  // or the ping timeout let it pass as hung, or, for a client that does not answer pings, the
  // settling time after `lastKeyEvent` has passed. Other events read meanwhile go to
  // `otherEvent`. Fails only when the connection breaks.
  Result<void> waitUntilHandled(std::chrono::steady_clock::time_point lastKeyEvent,
                                const std::function<void(const XEvent&)>& otherEvent);

 private:
  // The top-level window of the focused client when it answers pings; None otherwise.
  Window findClient();
  bool isAnswer(const XEvent& event) const;

  X11Display& display_;
  TypingOptions options_;
  Atom wmProtocols_, netWmPing_;
  std::optional<Window> client_;  // looked up once until forgotten
  long serial_ = 0;
};

}  // namespace skribel
