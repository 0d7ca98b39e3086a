#include "core/logger.h"
#include "gui/common/companion_desktop.h"
#include "gui/windows/windows_desktop.h"

namespace skribel {

std::unique_ptr<Desktop> makeDesktop(CompanionApp& app, char*, const WindowPlatform&) {
  return std::make_unique<WindowsDesktop>(DesktopServices{
      .store = &app.store(),
      .port = [&app] { return app.currentPort(); },
      .localIP = [&app] { return app.getLocalIP(); },
      .shutdownAndExit =
          [&app] {
            app.shutdown();
            exitProcess(0);
          },
  });
}

}  // namespace skribel
