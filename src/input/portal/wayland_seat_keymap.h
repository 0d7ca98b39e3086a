#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/error.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;

namespace skribel {

// The keymap the Wayland compositor hands its clients with their keyboard (wl_keyboard.keymap),
// over a connection of our own to the compositor in WAYLAND_DISPLAY, kept up to date as the
// user changes layouts.
class WaylandSeatKeymap {
 public:
  static Result<std::unique_ptr<WaylandSeatKeymap>> connect();
  WaylandSeatKeymap(const WaylandSeatKeymap&) = delete;
  WaylandSeatKeymap& operator=(const WaylandSeatKeymap&) = delete;
  ~WaylandSeatKeymap();

  // The keymap as of now, in XKB text form. A seat has a keyboard only once one is plugged in
  // (a virtual one counts), so this waits up to `wait` for the first keymap.
  Result<std::string> current(std::chrono::milliseconds wait);

 private:
  WaylandSeatKeymap() = default;
  Result<void> roundTrip();

  friend struct SeatListeners;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::string keymap_;
  bool lost_ = false;
};

}  // namespace skribel
