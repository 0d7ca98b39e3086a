#pragma once

#include <chrono>

namespace skribel {

// The waits of the Linux backends.
struct TypingOptions {
  // How long the user may hold a modifier or keep Caps Lock on before typing gives up.
  std::chrono::milliseconds modifierWait{1000};
  // How long to wait for the focused client to answer a ping before taking it as hung.
  std::chrono::milliseconds pingTimeout{2000};
  // How long after its last key event a remapped keycode is taken as handled by a client that
  // does not answer pings; on Wayland, how long XWayland's clients are given to read the keys
  // typed with a keymap before it changes or the virtual keyboard goes away.
  std::chrono::milliseconds settleTime{100};
  // How long the user may take to answer the desktop's question whether the program may type
  // (the desktop portal).
  std::chrono::milliseconds permissionWait{std::chrono::minutes(2)};
};

}  // namespace skribel
