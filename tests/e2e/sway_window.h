#pragma once

#include <optional>
#include <string>

#include "harness/wayland/sway_server.h"
#include "x_window.h"

namespace skribel::testing {

// A window as sway shows it (swaymsg -t get_tree).
struct SwayWindow {
  std::string appId;  // the Wayland app ID; empty for an X11 window
  std::string shell;  // "xdg_shell" for a Wayland toplevel, "xwayland" for an X11 window
  bool visible = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window titled `title`; nothing while there is none.
std::optional<SwayWindow> findSwayWindow(const SwayServer& sway, const std::string& title);

// Asks the window to close, as its close button would.
bool closeSwayWindow(const SwayServer& sway, const std::string& title);

// The window's part of the screen, as the compositor shows it (grim).
std::optional<Picture> screenshotOf(const SwayServer& sway, const SwayWindow& window);

}  // namespace skribel::testing
