#pragma once

#include "harness/portal/linux_desktop_session.h"

namespace skribel::testing {

// A KDE Plasma session as the desktop portal sees it: Debian's KWin 5.27 with a virtual output
// and XWayland, and the real xdg-desktop-portal with xdg-desktop-portal-kde behind it.
//
// KDE's portal asks nothing of the user when the program is not sandboxed (it has no app id):
// it starts the session at once and shows a notification. So this session has no dialog to
// answer.
class KdeSession : public DesktopSession {
 public:
  KdeSession();  // throws DesktopUnavailable
};

}  // namespace skribel::testing
