#include "harness/portal/portal_gnome_session.h"

#include <filesystem>
#include <regex>
#include <thread>

#include "input/process_runner.h"

namespace skribel::testing {

namespace {

constexpr char kWaylandName[] = "skribel-gnome";

// XWayland's sockets go to /tmp/.X11-unix, which a system's boot makes writable by all
// (systemd-tmpfiles). Where nothing did, mutter creates it under the umask and then refuses it
// as not writable by all, so every later start goes without XWayland.
void prepareX11SocketDirectory() {
  const std::filesystem::path directory = "/tmp/.X11-unix";
  std::error_code ignored;
  std::filesystem::create_directory(directory, ignored);
  std::filesystem::permissions(
      directory, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ignored);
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
  prepareX11SocketDirectory();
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
  while (ownerOf("org.gnome.Mutter.RemoteDesktop") < 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw DesktopUnavailable("mutter offers no remote desktop:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace skribel::testing
