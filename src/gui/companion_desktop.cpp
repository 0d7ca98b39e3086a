#include "gui/common/companion_desktop.h"

#include "core/logger.h"
#include "gui/qt_desktop.h"

namespace skribel {

std::unique_ptr<Desktop> makeDesktop(CompanionApp& app, char* programName,
                                     const WindowPlatform& platform) {
  return std::make_unique<QtDesktop>(DesktopServices{
                                         .store = &app.store(),
                                         .port = [&app] { return app.currentPort(); },
                                         .localIP = [&app] { return app.getLocalIP(); },
                                         .shutdownAndExit =
                                             [&app] {
                                               app.shutdown();
                                               exitProcess(0);
                                             },
                                     },
                                     programName, platform.qtPlatform);
}

}  // namespace skribel
