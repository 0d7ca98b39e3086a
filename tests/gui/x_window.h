#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading and steering a top-level window on a real X server through Xlib. Kept apart from
// Qt: X11's headers define macros (Status, Bool, None) that break Qt's.
namespace skribel::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row

  std::vector<std::uint8_t> gray() const;
};

// The mapped top-level window titled `title` on `display`, as the X server shows it now;
// nothing when there is no such window or it is not viewable.
std::optional<Picture> captureWindow(const std::string& display, const std::string& title);

// Whether a window titled `title` is viewable on `display`.
bool windowViewable(const std::string& display, const std::string& title);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool requestClose(const std::string& display, const std::string& title);

// Writes the picture as a PNG file.
bool writePng(const Picture& picture, const std::string& path);

}  // namespace skribel::testing
