#include "harness/portal/portal_kde_session.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/scratch_dir.h"

namespace skribel::testing {

namespace {

constexpr char kWaylandName[] = "skribel-kde";
constexpr char kKWin[] = "/usr/bin/kwin_wayland";
constexpr char kPortal[] = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
constexpr int kCapSysResource = 24;

// Debian gives kwin_wayland the file capability CAP_SYS_RESOURCE (for realtime scheduling).
// Where the capability bounding set lacks it, as in containers, exec refuses the binary
// (EPERM); the dynamic loader runs the same binary without raising capabilities, and KWin
// then needs telling that it is KWin to load its own Qt platform plugin.
bool boundingSetHas(int capability) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapBnd:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> capability) & 1) != 0;
    }
  }
  return true;
}

}  // namespace

KdeSession::KdeSession()
    : DesktopSession(
          "KDE", kWaylandName,
          {{"org.freedesktop.portal.Desktop", "/usr/libexec/xdg-desktop-portal"},
           {"org.freedesktop.impl.portal.desktop.kde", kPortal},
           {"org.freedesktop.impl.portal.PermissionStore", "/usr/libexec/xdg-permission-store"}},
          {"QT_QPA_PLATFORM=wayland"}) {
  for (const char* program :
       {kKWin, kPortal, "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-permission-store",
        "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so"}) {
    if (!std::filesystem::exists(program)) {
      throw DesktopUnavailable(std::string(program) + " is not installed");
    }
  }
  // KWin starts the command it is given once XWayland is up, with DISPLAY and XAUTHORITY set.
  const std::string x = runtimeDirectory() + "/x";
  std::vector<std::string> args = {kKWin,
                                   "--virtual",
                                   "--socket",
                                   kWaylandName,
                                   "--width",
                                   "1280",
                                   "--height",
                                   "800",
                                   "--xwayland",
                                   "sh -c 'echo \"$DISPLAY $XAUTHORITY\" > " + x +
                                       ".partial && mv " + x + ".partial " + x + "'"};
  std::vector<std::string> more;
  if (!boundingSetHas(kCapSysResource)) {
    args.insert(args.begin(), "/lib64/ld-linux-x86-64.so.2");
    more.push_back("KWIN_FORCE_OWN_QPA=1");
  }
  start(args, more);
  waitFor(kWaylandName, std::chrono::seconds(30));
  waitFor("x", std::chrono::seconds(30));
  std::istringstream said(readFile(x));
  std::string display, authority;
  said >> display >> authority;
  setXDisplay(display, authority);
}

}  // namespace skribel::testing
