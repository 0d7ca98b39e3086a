#include "harness/portal/portal_gnome_session.h"

#include <systemd/sd-bus.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "input/process_runner.h"

namespace skribel::testing {

namespace {

constexpr char kWaylandName[] = "skribel-gnome";

bool nameHasOwner(const std::string& busAddress, const char* name) {
  sd_bus* bus = nullptr;
  int owned = 0;
  if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, busAddress.c_str()) >= 0 &&
      sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           name) >= 0) {
      sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
  }
  sd_bus_flush_close_unref(bus);
  return owned != 0;
}

}  // namespace

GnomeSession::GnomeSession()
    : DesktopSession(
          "GNOME", kWaylandName,
          {{"org.freedesktop.portal.Desktop", "/usr/libexec/xdg-desktop-portal"},
           {"org.freedesktop.impl.portal.desktop.gnome", "/usr/libexec/xdg-desktop-portal-gnome"},
           {"org.freedesktop.impl.portal.PermissionStore", "/usr/libexec/xdg-permission-store"},
           {"org.a11y.Bus", "/usr/libexec/at-spi-bus-launcher"}},
          {}) {
  for (const char* program :
       {"mutter", "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gnome",
        "/usr/libexec/xdg-permission-store", "/usr/libexec/at-spi-bus-launcher"}) {
    if (!findProgram(program).ok() && !std::filesystem::exists(program)) {
      throw DesktopUnavailable(std::string(program) + " is not installed");
    }
  }
  start({"/usr/bin/mutter", "--headless", "--wayland", "--wayland-display", kWaylandName,
         "--virtual-monitor", "1280x800"});
  waitFor(kWaylandName, std::chrono::seconds(30));

  // Mutter says which X display its XWayland took; the cookie is in the runtime directory.
  const std::regex said("Using public X11 display (:[0-9]+)");
  std::smatch found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string log;
  while (!std::regex_search(log = readLog(), found, said)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw DesktopUnavailable("mutter started no XWayland:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string authority;
  for (const auto& entry : std::filesystem::directory_iterator(runtimeDirectory())) {
    if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
      authority = entry.path().string();
    }
  }
  setXDisplay(found[1], authority);

  // Mutter takes its remote desktop's name on the bus after it has opened its socket.
  while (!nameHasOwner(busAddress(), "org.gnome.Mutter.RemoteDesktop")) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw DesktopUnavailable("mutter offers no remote desktop:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace skribel::testing
