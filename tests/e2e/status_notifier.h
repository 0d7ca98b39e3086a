#pragma once

#include <string>
#include <vector>

#include "session_bus.h"

namespace skribel::testing {

// A tray entry as a StatusNotifierItem host sees it over D-Bus: the watcher's list of items
// ("<bus name>/<object path>" each), the item's properties, and its menu through the
// com.canonical.dbusmenu interface.
struct TrayItem {
  std::string service;
  std::string path;
};

// Whether a host has told the watcher it shows items; false without a watcher.
bool trayHostRegistered(const SessionBus& bus);
std::vector<TrayItem> registeredTrayItems(const SessionBus& bus);

struct TrayMenuItem {
  int id = 0;
  std::string label;
};

// The top level of the item's menu, in order.
std::vector<TrayMenuItem> trayMenuOf(const SessionBus& bus, const TrayItem& item);

// Chooses a menu item as a host does when the user clicks it. Returns at once: the program
// handles the click on its own time (and "Quit" ends it before any reply could come).
void clickTrayMenuItem(const SessionBus& bus, const TrayItem& item, int id);

}  // namespace skribel::testing
