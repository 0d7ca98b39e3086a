#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reading and steering a top-level window on a real X server through Xlib. Kept apart from
// Qt: X11's headers define macros (Status, Bool, None) that break Qt's.
namespace skribel::testing {

// A connection held open for its lifetime. An Xvfb started with -terminate ends when its last
// client leaves, which a short-lived one such as a window lookup would otherwise be.
class HeldConnection {
 public:
  explicit HeldConnection(const std::string& display);
  ~HeldConnection();
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  void* display_;  // Display*, kept out of this header with Xlib's macros
};

// Holds the X server for this client alone while it lives (XGrabServer): every other client's
// requests wait meanwhile, so typing into it waits as it does behind a desktop that holds it up.
class ServerGrab {
 public:
  explicit ServerGrab(const std::string& display);
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  void* display_;  // Display*
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row

  std::vector<std::uint8_t> gray() const;
};

// The mapped top-level window titled `title` on `display`, as the X server shows it now;
// nothing when there is no such window or it is not viewable.
std::optional<Picture> captureWindow(const std::string& display, const std::string& title);

// The open pop-up (see popupViewable) as the X server shows it now.
std::optional<Picture> capturePopup(const std::string& display);

struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where the open pop-up (see popupViewable) is on the screen.
std::optional<WindowPlace> popupPlace(const std::string& display);

// Where the viewable top-level window titled `title` is on the screen.
std::optional<WindowPlace> windowPlace(const std::string& display, const std::string& title);

// The centre, in screen coordinates, of a viewable window titled `title` that sits inside
// another application's window rather than at the top level, as an entry docked in a system
// tray does; nothing while there is none.
std::optional<std::pair<int, int>> dockedWindowCentre(const std::string& display,
                                                      const std::string& title);

// Whether a window titled `title` is viewable on `display`.
bool windowViewable(const std::string& display, const std::string& title);

// Whether a pop-up, such as an open menu, is on the screen: a viewable top-level window that
// bypasses the window manager (override-redirect).
bool popupViewable(const std::string& display);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool requestClose(const std::string& display, const std::string& title);

// Whether a system tray host (XEmbed) serves screen 0 of `display`.
bool trayHostRunning(const std::string& display);

// Writes the picture as a PNG file.
bool writePng(const Picture& picture, const std::string& path);

}  // namespace skribel::testing
