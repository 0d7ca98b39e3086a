#include "input/typing_backends.h"

#include <cstdlib>
#include <vector>

#include "core/text_format.h"
#include "input/portal/portal_typist.h"
#include "input/portal/restore_token_file.h"
#include "input/wayland/wayland_typist.h"
#include "input/x11/x11_typist.h"

namespace skribel {

namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

Result<ChosenTypist> chooseTypist(const TypingOptions& options) {
  std::vector<std::string> lacking;
  const bool wayland = environment("WAYLAND_DISPLAY") != nullptr;
  if (wayland) {
    auto keyboard = WaylandTypist::connect(options);
    if (keyboard) {
      return ChosenTypist{std::move(*keyboard),
                          "Typing through the Wayland virtual keyboard of the compositor"};
    }
    lacking.push_back(keyboard.error().message());
    auto portal = PortalTypist::connect({options.permissionWait, restoreTokenPath(), {}});
    if (portal) {
      const char* desktop = environment("XDG_CURRENT_DESKTOP");
      return ChosenTypist{
          std::move(*portal),
          format("Typing through the remote desktop of the desktop portal%s; the desktop may ask "
                 "once whether this program may type, and texts with characters its keyboard "
                 "layout lacks are refused",
                 desktop != nullptr ? format(" (desktop %q)", desktop) : std::string())};
    }
    lacking.push_back(portal.error().message());
  } else {
    lacking.push_back("no Wayland session (WAYLAND_DISPLAY is not set)");
  }

  if (const char* display = environment("DISPLAY")) {
    auto x11 = X11Typist::connect(options);
    if (x11) {
      return ChosenTypist{
          std::move(*x11),
          wayland ? format("Typing through the X display %q (XWayland): only X11 windows "
                           "receive the keys",
                           display)
                  : format("Typing through the X display %q", display)};
    }
    lacking.push_back(Error::wrap("no X display", x11.error()).message());
  } else {
    lacking.push_back("no X display (DISPLAY is not set)");
  }

  std::string reasons;
  for (const auto& reason : lacking) reasons += (reasons.empty() ? "" : "; ") + reason;
  return Error("found no way to type: " + reasons);
}

}  // namespace skribel
