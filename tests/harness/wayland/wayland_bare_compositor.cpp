#include "harness/wayland/wayland_bare_compositor.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "harness/sample_keymaps.h"
#include "harness/scoped_environment.h"

namespace skribel::testing {

namespace {

void getPointer(wl_client*, wl_resource*, std::uint32_t) {}
void getTouch(wl_client*, wl_resource*, std::uint32_t) {}

void getKeyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
  wl_resource* keyboard =
      wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
  wl_resource_set_implementation(keyboard, nullptr, nullptr, nullptr);
  const std::string keymap = usKeymapText();
  const int fd = memfd_create("bare-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, keymap.c_str(), keymap.size() + 1) < 0) return;
  wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                          static_cast<std::uint32_t>(keymap.size() + 1));
  close(fd);
}

void bindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  static const struct wl_seat_interface kSeat = {getPointer, getKeyboard, getTouch, nullptr};
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, version, id);
  wl_resource_set_implementation(seat, &kSeat, nullptr, nullptr);
  wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD);
}

}  // namespace

BareCompositor::BareCompositor(const std::filesystem::path& directory)
    : display_(wl_display_create()), socket_(directory / "wayland-bare") {
  // libwayland 1.21 puts a server's socket in XDG_RUNTIME_DIR.
  ScopedEnvironment environment{"XDG_RUNTIME_DIR"};
  setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
  if (wl_display_add_socket(display_, "wayland-bare") != 0) {
    wl_display_destroy(display_);
    throw std::runtime_error("cannot open a Wayland socket");
  }
  wl_global_create(display_, &wl_seat_interface, 1, nullptr, bindSeat);
  thread_ = std::thread([this] { wl_display_run(display_); });
}

BareCompositor::~BareCompositor() {
  wl_display_terminate(display_);
  thread_.join();
  wl_display_destroy(display_);
}

}  // namespace skribel::testing
