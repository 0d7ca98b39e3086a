#pragma once

#include <QMenu>
#include <functional>
#include <memory>

namespace skribel {

struct TrayActions {
  std::function<void()> show;     // "Show"
  std::function<void()> refresh;  // "Refresh QR"
  std::function<void()> quit;     // "Quit"
};

// The menu of the tray entry, "Skribel (beta)", with "Show", "Refresh QR" and "Quit" in that
// order. The actions run on the GUI thread, each when its item is chosen.
std::unique_ptr<QMenu> createSystemTrayMenu(TrayActions actions);

}  // namespace skribel
