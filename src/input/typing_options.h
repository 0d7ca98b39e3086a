#pragma once

#include <chrono>

namespace skribel {

// The waits of the Linux backends.
struct TypingOptions {
  // How long the user may hold a modifier or keep Caps Lock on before typing gives up.
  std::chrono::milliseconds modifierWait{1000};
  // How long to wait for the focused client to answer a ping before taking it as hung.
  std::chrono::milliseconds pingTimeout{2000};
  // How long after its last key event a client that cannot be asked (it does not answer pings,
  // or XWayland is out of reach) is taken to have handled it: before a remapped keycode changes
  // on X11; on Wayland with XWayland, before a keymap replaces characters or the virtual
  // keyboard goes away.
  std::chrono::milliseconds settleTime{100};
  // How long the user may take to answer the desktop's question whether the program may type
  // (the desktop portal).
  std::chrono::milliseconds permissionWait{std::chrono::minutes(2)};
  // How long the desktop portal may take to answer a key before the text stops there.
  std::chrono::milliseconds keyAnswerWait{5000};
};

}  // namespace skribel
