#pragma once

#include <memory>

#include "app/desktop.h"
#include "gui/common/desktop_services.h"
#include "gui/common/window_platform.h"

namespace skribel {

// The front end of the system the program runs on: the Qt one on Linux and macOS (gui/), the
// Win32 one on Windows (gui/windows/); each defines this. `programName` is argv[0].
std::unique_ptr<Desktop> makePlatformDesktop(DesktopServices services, char* programName,
                                             const WindowPlatform& platform);

}  // namespace skribel
