#include "input/wayland/wayland_typist.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/system_error.h"
#include "core/text_format.h"
#include "input/stroke_keysyms.h"
#include "input/wayland/wayland_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace skribel {

namespace {

struct Globals {
  std::uint32_t seat = 0, manager = 0;
};

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  const std::string_view found(interface);
  // The first seat: a desktop session has one.
  if (found == wl_seat_interface.name && globals->seat == 0) globals->seat = name;
  if (found == zwp_virtual_keyboard_manager_v1_interface.name) globals->manager = name;
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

WaylandTypist::WaylandTypist(const Options& options)
    : options_(options),
      slots_(std::vector<KeySlots::Symbol>(wayland_keys::kSlotCount, KeySlots::kFree)),
      uploaded_(wayland_keys::kSlotCount, KeySlots::kFree) {}

Result<std::unique_ptr<WaylandTypist>> WaylandTypist::connect(const Options& options) {
  std::unique_ptr<WaylandTypist> typist(new WaylandTypist(options));
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (x11 != nullptr && *x11 != '\0')
    typist->xwayland_ = std::make_unique<XWaylandClients>(options);
  typist->display_ = wl_display_connect(nullptr);
  if (typist->display_ == nullptr) {
    return Error(format("cannot connect to the Wayland compositor %q: %s",
                        name != nullptr ? name : "", systemErrorText(errno)));
  }
  Globals found;
  typist->registry_ = wl_display_get_registry(typist->display_);
  wl_registry_add_listener(typist->registry_, &kRegistryListener, &found);
  if (auto listed = typist->roundTrip(); !listed) return listed.error();
  if (found.manager == 0) return Error(kNoVirtualKeyboard);
  if (found.seat == 0) return Error("the Wayland compositor has no seat");

  typist->seat_ =
      static_cast<wl_seat*>(wl_registry_bind(typist->registry_, found.seat, &wl_seat_interface, 1));
  typist->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
      typist->registry_, found.manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
  typist->keyboard_ =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(typist->manager_, typist->seat_);
  // A compositor that lets only some clients have a keyboard answers with a protocol error.
  if (auto created = typist->roundTrip(); !created) {
    return Error::wrap("the Wayland compositor refused a virtual keyboard", created.error());
  }
  return typist;
}

WaylandTypist::~WaylandTypist() {
  if (display_ == nullptr) return;
  if (keyboard_ != nullptr) {
    if (!lost_) {
      setShift(false);
      (void)waitForXClients(false);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard_);
  }
  if (manager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (!lost_) wl_display_roundtrip(display_);
  wl_display_disconnect(display_);
}

Result<void> WaylandTypist::roundTrip() {
  if (wl_display_roundtrip(display_) >= 0) return {};
  lost_ = true;
  std::uint32_t id = 0;
  const wl_interface* interface = nullptr;
  const int code = wl_display_get_protocol_error(display_, &interface, &id);
  if (interface != nullptr) {
    return Error(format("the Wayland compositor ended the connection (error %d on %s)", code,
                        interface->name));
  }
  return Error(format("the connection to the Wayland compositor broke: %s",
                      systemErrorText(wl_display_get_error(display_))));
}

std::uint32_t WaylandTypist::timestamp() const {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

Result<void> WaylandTypist::waitForXClients(bool mayConnect) {
  if (!xwayland_) return {};
  // The compositor sends XWayland the keys of a request in the same pass as its answer to a
  // round trip right after them. One more round trip makes sure that pass is over, so that
  // every key waits on XWayland's Wayland connection before the question reaches its X
  // socket; XWayland takes in the input that is ready before it serves its X clients.
  if (auto flushed = roundTrip(); !flushed) return flushed;
  xwayland_->waitUntilKeysHandled(lastKey_, mayConnect);
  return {};
}

Result<std::vector<WaylandTypist::Round>> WaylandTypist::plan(const std::vector<Stroke>& strokes) {
  const auto keysyms = ownKeysymsOf(strokes);
  if (!keysyms) return keysyms.error();

  slots_.newRound();
  std::vector<Round> rounds(1);
  auto keysym = keysyms->begin();
  for (const Stroke& stroke : strokes) {
    const KeySlots::Symbol symbol = *keysym++;
    switch (stroke.kind) {
      case Stroke::Kind::Return:
        rounds.back().presses.push_back({wayland_keys::kReturn, false});
        continue;
      case Stroke::Kind::Tab:
        rounds.back().presses.push_back({wayland_keys::kTab, false});
        continue;
      case Stroke::Kind::BackSpace:
        rounds.back().presses.push_back({wayland_keys::kBackSpace, false});
        continue;
      case Stroke::Kind::Character:
        break;
    }
    const auto loan = slots_.lend(symbol);  // every slot is usable: never empty
    if (loan->startsRound) rounds.emplace_back();
    if (loan->remapped) rounds.back().remaps.emplace_back(loan->slot, symbol);
    const auto& keys = wayland_keys::kCharacterKeys;
    rounds.back().presses.push_back({keys[loan->slot % keys.size()], loan->slot >= keys.size()});
  }
  return rounds;
}

Result<void> WaylandTypist::uploadKeymap() {
  const std::string keymap = waylandKeymapText(uploaded_);
  const int fd = memfd_create("skribel-keymap", MFD_CLOEXEC);
  if (fd < 0) return Error(format("cannot hold the keymap: %s", systemErrorText(errno)));
  // The compositor reads the keymap as a NUL-terminated string.
  const std::size_t size = keymap.size() + 1;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t got = ::write(fd, keymap.c_str() + written, size - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      return Error(format("cannot hold the keymap: %s", systemErrorText(errno)));
    }
    written += static_cast<std::size_t>(got);
  }
  // The request takes a copy of the descriptor.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  ::close(fd);
  keymapSent_ = true;
  return {};
}

void WaylandTypist::setShift(bool shift) {
  if (shiftHeld_ == shift || !keymapSent_) return;
  zwp_virtual_keyboard_v1_modifiers(keyboard_, shift ? wayland_keys::kShiftMask : 0, 0, 0, 0);
  shiftHeld_ = shift;
}

Result<void> WaylandTypist::send(const Round& round, std::size_t* typed) {
  bool replaces = false;
  for (const auto& [slot, symbol] : round.remaps) {
    replaces = replaces || uploaded_[slot] != KeySlots::kFree;
    uploaded_[slot] = symbol;
  }
  if (replaces) {
    setShift(false);
    if (auto waited = waitForXClients(true); !waited) return waited;
  }
  if (!round.remaps.empty() || !keymapSent_) {
    if (auto uploaded = uploadKeymap(); !uploaded) return uploaded;
  }
  for (const Press& press : round.presses) {
    setShift(press.shift);
    // Press and release leave together, so that no client sees the key held long enough to
    // repeat it; the round trip keeps the compositor at most one key behind.
    zwp_virtual_keyboard_v1_key(keyboard_, timestamp(), press.key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, timestamp(), press.key, WL_KEYBOARD_KEY_STATE_RELEASED);
    lastKey_ = std::chrono::steady_clock::now();
    // The compositor may have handled a key whose round trip broke off.
    if (auto sent = roundTrip(); !sent) return Error(sent.error()).setProgress({*typed, 1});
    ++*typed;
  }
  return {};
}

Result<void> WaylandTypist::type(const std::vector<Stroke>& strokes) {
  if (lost_) return Error("the connection to the Wayland compositor is gone");
  if (xwayland_) xwayland_->newText();
  auto rounds = plan(strokes);
  if (!rounds) return rounds.error();
  std::size_t typed = 0;  // keys the compositor has handled
  for (const Round& round : *rounds) {
    if (auto sent = send(round, &typed); !sent) {
      if (!lost_) {
        setShift(false);
        wl_display_flush(display_);
      }
      if (typed == 0 || sent.error().progress()) return sent;
      return Error(sent.error()).setProgress({typed, 0});
    }
  }
  setShift(false);
  if (auto flushed = roundTrip(); !flushed) return Error(flushed.error()).setProgress({typed, 0});
  return {};
}

}  // namespace skribel
