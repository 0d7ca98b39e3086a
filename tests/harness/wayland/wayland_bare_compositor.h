#pragma once

#include <filesystem>
#include <thread>

struct wl_display;

namespace skribel::testing {

// A Wayland compositor that offers no virtual keyboard, as GNOME's and KDE's do not: a seat
// with a keyboard of the US layout, nothing else. It serves on a thread of its own, on the
// socket wayland-bare of `directory`.
class BareCompositor {
 public:
  explicit BareCompositor(const std::filesystem::path& directory);
  BareCompositor(const BareCompositor&) = delete;
  BareCompositor& operator=(const BareCompositor&) = delete;
  ~BareCompositor();

  // The absolute path of its socket, for WAYLAND_DISPLAY.
  const std::filesystem::path& socket() const { return socket_; }

 private:
  wl_display* display_;
  std::filesystem::path socket_;
  std::thread thread_;
};

}  // namespace skribel::testing
