#include "gui/common/window_platform.h"

namespace skribel {

Result<WindowPlatform> findWindowPlatform(const EnvironmentLookup& environment) {
  const auto given = [&](const char* name) {
    const char* value = environment(name);
    return value != nullptr && *value != '\0';
  };
  // A platform named by the user (offscreen, vnc, eglfs on a kiosk) may need no display at all.
  if (given("QT_QPA_PLATFORM")) return WindowPlatform{};
  const bool x11 = given("DISPLAY");
  const bool wayland = given("WAYLAND_DISPLAY");
  if (!x11 && !wayland) {
    return Error(
        "needs a desktop session: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set");
  }
  // Qt's own choice depends on how it was built: an upstream build picks X11 unless
  // XDG_SESSION_TYPE says "wayland" (which a compositor started from a text console does not
  // set), and then fails where XWayland is off; Debian's tries Wayland first even where
  // XDG_SESSION_TYPE says "x11". These two variables are what says which servers the session
  // has. X11 stays the fallback for a system without Qt's Wayland plugin.
  if (wayland) return WindowPlatform{.qtPlatform = "wayland;xcb"};
  return WindowPlatform{.qtPlatform = "xcb"};
}

}  // namespace skribel
