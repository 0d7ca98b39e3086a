#include "input/portal/wayland_seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/system_error.h"
#include "core/text_format.h"

namespace skribel {

struct SeatListeners {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    if (self->seat_ != nullptr || std::string_view(interface) != wl_seat_interface.name) return;
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(self->seat_, &kSeat, self);
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}

  static void capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && self->keyboard_ == nullptr) {
      self->keyboard_ = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(self->keyboard_, &kKeyboard, self);
    } else if (!keyboard && self->keyboard_ != nullptr) {
      // The seat's last keyboard went, and its keymap with it.
      wl_keyboard_destroy(self->keyboard_);
      self->keyboard_ = nullptr;
      self->keymap_.clear();
    }
  }

  static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                     std::uint32_t size) {
    auto* self = static_cast<WaylandSeatKeymap*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
      void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (text != MAP_FAILED) {
        self->keymap_.assign(static_cast<const char*>(text),
                             strnlen(static_cast<const char*>(text), size));
        munmap(text, size);
      }
    }
    close(fd);
  }
  static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  }
  static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t) {}

  static constexpr wl_registry_listener kRegistry = {global, globalRemove};
  static constexpr wl_seat_listener kSeat = {capabilities, nullptr};
  static constexpr wl_keyboard_listener kKeyboard = {keymap, enter, leave, key, modifiers, nullptr};
};

Result<std::unique_ptr<WaylandSeatKeymap>> WaylandSeatKeymap::connect() {
  std::unique_ptr<WaylandSeatKeymap> self(new WaylandSeatKeymap());
  self->display_ = wl_display_connect(nullptr);
  if (self->display_ == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return Error(format("cannot connect to the Wayland compositor %q: %s",
                        name != nullptr ? name : "", systemErrorText(errno)));
  }
  self->registry_ = wl_display_get_registry(self->display_);
  wl_registry_add_listener(self->registry_, &SeatListeners::kRegistry, self.get());
  if (auto listed = self->roundTrip(); !listed) return listed.error();
  if (self->seat_ == nullptr) return Error("the Wayland compositor has no seat");
  return self;
}

WaylandSeatKeymap::~WaylandSeatKeymap() {
  if (display_ == nullptr) return;
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

Result<void> WaylandSeatKeymap::roundTrip() {
  if (!lost_ && wl_display_roundtrip(display_) >= 0) return {};
  lost_ = true;
  return Error(format("the connection to the Wayland compositor broke: %s",
                      systemErrorText(wl_display_get_error(display_))));
}

Result<std::string> WaylandSeatKeymap::current(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Two round trips: the first may bring the keyboard, the second its keymap.
    for (int i = 0; i < 2; ++i) {
      if (auto done = roundTrip(); !done) return done.error();
    }
    if (!keymap_.empty()) return keymap_;
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error("the Wayland compositor gives its clients no keyboard");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace skribel
