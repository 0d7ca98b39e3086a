#pragma once

#include <memory>

#include "app/companion_app.h"
#include "app/desktop.h"
#include "gui/common/window_platform.h"

namespace skribel {

// The front end of `app` (Qt, or Win32 on Windows), for app.setDesktop: it shows the app's port,
// pairs through its store, looks addresses up with its getLocalIP and quits from the tray through
// its shutdown. It shows its window on `platform`.
std::unique_ptr<Desktop> makeDesktop(CompanionApp& app, char* programName,
                                     const WindowPlatform& platform);

}  // namespace skribel
