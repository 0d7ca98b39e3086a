#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace skribel {

// Whether the desktop has a system tray, watched for the whole session: a panel may start
// after the program (an autostart entry racing the desktop) or be restarted, and a tray may
// be switched on later (a desktop extension). Qt's own answer is not asked until this watch
// says a tray host is there: Qt remembers its first look at the StatusNotifierItem host for
// the life of the process.
class TrayWatch {
 public:
  virtual ~TrayWatch() = default;
  // Whether a tray host is there now, as far as the watch can tell.
  virtual bool trayPresent() = 0;
};

// Watches on the GUI thread, which must run Qt's loop; calls `appeared` there each time a tray
// host may have come. `platformName` is Qt's platform ("xcb", "wayland").
std::unique_ptr<TrayWatch> watchForTray(std::string_view platformName,
                                        std::function<void()> appeared);

}  // namespace skribel
