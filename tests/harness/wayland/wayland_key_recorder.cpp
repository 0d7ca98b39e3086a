// A small Wayland client that holds the keyboard focus in a window of its own and prints every
// key event it receives, the way an application reads it (the keymap the compositor gave,
// xkbcommon), for tests and benchmarks to compare with what was typed.
//
//   skribel_wayland_key_recorder
//
// Lines on standard output:
//   ready                            focused and listening
//   P KEYCODE KEYSYM MODS TEXT NS    a key press: the XKB keycode, the symbol and UTF-8 text (in
//   R KEYCODE KEYSYM MODS - NS       hex, - for none) it gives, the depressed modifiers, and when
//                                    it was read (CLOCK_MONOTONIC, nanoseconds); a key release
//   K                                a new keymap arrived
//   S MODS                           the depressed modifiers changed to MODS
//   M N                              the mark N asked for: every earlier event is printed
// Commands on standard input, one a line:
//   mark N                           print M N after a round trip to the compositor
//   user-key                         type "a" on the recording client's own keyboard, then print
//                                    U after a round trip
// A headless compositor has no keyboard; where the compositor offers virtual keyboards, the
// client plugs in one of its own, US layout, as the user's keyboard would be on a desktop, so
// that the seat has a keyboard from the start (elsewhere whoever starts the client gives the
// seat a keyboard, and user-key does nothing). It ends when its standard input closes.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/recorder_output.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

struct Recorder {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  zwp_virtual_keyboard_v1* ownKeyboard = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  bool configured = false;
  bool focused = false;
};

long long now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int memoryFile(const void* data, std::size_t size) {
  const int fd = memfd_create("skribel-recorder", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(3);
  if (data != nullptr && write(fd, data, size) != static_cast<ssize_t>(size)) std::exit(3);
  return fd;
}

// --- the keyboard as the application reads it

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* r = static_cast<Recorder*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) std::exit(4);
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      r->context, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) {
    std::printf("E keymap\n");
    std::fflush(stdout);
    return;
  }
  if (r->state != nullptr) xkb_state_unref(r->state);
  if (r->keymap != nullptr) xkb_keymap_unref(r->keymap);
  r->keymap = keymap;
  r->state = xkb_state_new(keymap);
  std::printf("K\n");
  std::fflush(stdout);
}

void onEnter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
  static_cast<Recorder*>(data)->focused = true;
}
void onLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
  static_cast<Recorder*>(data)->focused = false;
}

void onKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t pressed) {
  const long long readAt = now();
  auto* r = static_cast<Recorder*>(data);
  if (r->state == nullptr) return;
  const xkb_keycode_t keycode = key + 8;
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(r->state, keycode);
  char text[64] = {};
  int length = 0;
  if (pressed == WL_KEYBOARD_KEY_STATE_PRESSED) {
    length = xkb_state_key_get_utf8(r->state, keycode, text, sizeof text);
  }
  std::printf("%c %u %u %u %s %lld\n", pressed ? 'P' : 'R', keycode, keysym,
              xkb_state_serialize_mods(r->state, XKB_STATE_MODS_DEPRESSED),
              skribel::testing::hexText(text, length).c_str(), readAt);
  std::fflush(stdout);
}

void onModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
  auto* r = static_cast<Recorder*>(data);
  if (r->state != nullptr) xkb_state_update_mask(r->state, depressed, latched, locked, 0, 0, group);
  std::printf("S %u\n", depressed);
  std::fflush(stdout);
}

void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter,     onLeave,
                                                onKey,    onModifiers, onRepeatInfo};

void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* r = static_cast<Recorder*>(data);
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && r->keyboard == nullptr) {
    r->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(r->keyboard, &kKeyboardListener, r);
  }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onCapabilities, onSeatName};

// --- the window

void onPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {onPing};

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* r = static_cast<Recorder*>(data);
  xdg_surface_ack_configure(surface, serial);
  if (!r->configured) {
    constexpr int kSize = 64;
    const int fd = memoryFile(nullptr, kSize * kSize * 4);
    wl_shm_pool* pool = wl_shm_create_pool(r->shm, fd, kSize * kSize * 4);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kSize, kSize, kSize * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(r->surface, buffer, 0, 0);
  }
  wl_surface_commit(r->surface);
  r->configured = true;
}
const xdg_surface_listener kSurfaceListener = {onSurfaceConfigure};

void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void onToplevelClose(void*, xdg_toplevel*) {}
void onToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {onToplevelConfigure, onToplevelClose,
                                                 onToplevelBounds, onToplevelCapabilities};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* r = static_cast<Recorder*>(data);
  const auto bind = [&](const wl_interface* type, uint32_t wanted) {
    return wl_registry_bind(registry, name, type, version < wanted ? version : wanted);
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    r->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    r->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && r->seat == nullptr) {
    r->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(r->seat, &kSeatListener, r);
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    r->wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(r->wmBase, &kWmBaseListener, r);
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    r->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void plugInOwnKeyboard(Recorder& r) {
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(r.context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) std::exit(5);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memoryFile(text, size);
  std::free(text);
  xkb_keymap_unref(keymap);
  r.ownKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(r.keyboards, r.seat);
  zwp_virtual_keyboard_v1_keymap(r.ownKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(size));
  close(fd);
}

void userKey(Recorder& r) {
  constexpr uint32_t kA = 30;
  zwp_virtual_keyboard_v1_key(r.ownKeyboard, 0, kA, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(r.ownKeyboard, 0, kA, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_roundtrip(r.display);
}

}  // namespace

int main() {
  Recorder r;
  r.display = wl_display_connect(nullptr);
  if (r.display == nullptr) return 2;
  wl_registry* registry = wl_display_get_registry(r.display);
  wl_registry_add_listener(registry, &kRegistryListener, &r);
  wl_display_roundtrip(r.display);
  if (r.compositor == nullptr || r.shm == nullptr || r.seat == nullptr || r.wmBase == nullptr) {
    return 2;
  }
  if (r.keyboards != nullptr) plugInOwnKeyboard(r);

  r.surface = wl_compositor_create_surface(r.compositor);
  xdg_surface* surface = xdg_wm_base_get_xdg_surface(r.wmBase, r.surface);
  xdg_surface_add_listener(surface, &kSurfaceListener, &r);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, &r);
  xdg_toplevel_set_title(toplevel, "skribel recorder");
  wl_surface_commit(r.surface);
  while (!(r.configured && r.focused && r.state != nullptr)) {
    if (wl_display_dispatch(r.display) < 0) return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::string commands;
  for (;;) {
    wl_display_dispatch_pending(r.display);
    wl_display_flush(r.display);
    pollfd watched[] = {{wl_display_get_fd(r.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    if ((watched[0].revents & POLLIN) != 0 && wl_display_dispatch(r.display) < 0) return 2;
    if ((watched[0].revents & (POLLHUP | POLLERR)) != 0) return 2;
    if ((watched[1].revents & (POLLIN | POLLHUP)) == 0) continue;
    const bool open = skribel::testing::readCommands(commands, [&](const std::string& command) {
      if (command.rfind("mark ", 0) == 0) {
        if (wl_display_roundtrip(r.display) < 0) std::exit(2);
        std::printf("M %s\n", command.c_str() + 5);
        std::fflush(stdout);
      } else if (command == "user-key" && r.ownKeyboard != nullptr) {
        userKey(r);
        std::printf("U\n");
        std::fflush(stdout);
      }
    });
    if (!open) return 0;
  }
}
