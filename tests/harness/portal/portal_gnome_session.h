#pragma once

#include "harness/portal/linux_desktop_session.h"

namespace skribel::testing {

// A GNOME session as the desktop portal sees it: Debian's mutter 43, headless with a virtual
// monitor and XWayland, owning org.gnome.Mutter.RemoteDesktop; the real xdg-desktop-portal
// with xdg-desktop-portal-gnome behind it, whose consent dialog the accessibility bus shows to
// ConsentAnswerer.
//
// Where the machine has no input device, its seat offers clients no keyboard until a remote
// desktop session's virtual keyboard has sent a key, and only while that session lasts:
// GnomeSeatKeyboard gives it the keyboard a machine has.
class GnomeSession : public DesktopSession {
 public:
  GnomeSession();  // throws DesktopUnavailable
};

}  // namespace skribel::testing
