#include "gui/tray_watch.h"

namespace skribel {

namespace {

// The menu bar is always there; Qt's answer is the whole truth.
class MenuBarWatch final : public TrayWatch {
 public:
  bool trayPresent() override { return true; }
};

}  // namespace

std::unique_ptr<TrayWatch> watchForTray(std::string_view, std::function<void()>) {
  return std::make_unique<MenuBarWatch>();
}

}  // namespace skribel
