#pragma once

#include <chrono>
#include <memory>

#include "input/typing_options.h"

namespace skribel {

// The X clients of XWayland, as a Wayland virtual keyboard types for them.
//
// XWayland makes each keymap it is handed the X server's keyboard mapping at once, also while
// keys typed with the keymap before still wait for its X clients, and an X client looks a key
// up with the mapping as it finds it when it handles the key. So before a keymap takes
// characters away, or the keyboard goes, the focused X client must have handled the keys typed
// so far. It is asked over a connection of our own to XWayland, the way the X11 backend asks
// (see X11ClientPing); a client that does not answer pings, or an XWayland that cannot be
// reached, is given the settling time after the last key instead.
class XWaylandClients {
 public:
  explicit XWaylandClients(const TypingOptions& options);
  XWaylandClients(const XWaylandClients&) = delete;
  XWaylandClients& operator=(const XWaylandClients&) = delete;
  ~XWaylandClients();

  // A new text: the focus may have moved, and XWayland may answer now if it did not before.
  void newText();
  // Returns once the focused X client has handled the keys sent to XWayland, the last of them
  // at `lastKey`. The caller makes sure that XWayland has those keys before it is asked.
  // Without `mayConnect`, XWayland is not connected to for this: a compositor that starts it
  // for the first X client would start it for nothing.
  void waitUntilKeysHandled(std::chrono::steady_clock::time_point lastKey, bool mayConnect);

 private:
  struct Connection;

  TypingOptions options_;
  std::unique_ptr<Connection> connection_;
  bool triedToConnect_ = false;  // in this text
};

}  // namespace skribel
