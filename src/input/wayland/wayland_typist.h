#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error.h"
#include "input/key_slots.h"
#include "input/typing_options.h"
#include "input/typist.h"
#include "input/wayland/xwayland_clients.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace skribel {

// Types through a virtual keyboard of the Wayland compositor (zwp_virtual_keyboard_v1, offered
// by wlroots compositors: sway, Hyprland, labwc, river...), over a connection of its own held
// for the life of the program.
//
// The keyboard's keymap holds the characters to type: each character is lent a key slot
// (see wayland_keymap.h for which keys, and why), kept while others come and go, and the
// keymap is uploaded again only when a slot changes. The compositor hands the keymap to the
// focused client ahead of the keys that use it, so a Wayland client reads every key with the
// right keymap.
//
// XWayland gives a new keymap to its X clients as a mapping change, at once, and an X client
// looks a key up with the mapping as it finds it then. Characters keep their slots, so only a
// keymap that replaces characters is a risk: in a session with XWayland (DISPLAY set) it is
// sent, and the keyboard destroyed, only once the focused X client has handled the keys typed
// before (see XWaylandClients).
class WaylandTypist final : public Typist {
 public:
  using Options = TypingOptions;

  // Connects to the compositor in WAYLAND_DISPLAY and creates a virtual keyboard on its seat.
  static Result<std::unique_ptr<WaylandTypist>> connect(const Options& options);
  WaylandTypist(const WaylandTypist&) = delete;
  WaylandTypist& operator=(const WaylandTypist&) = delete;
  ~WaylandTypist() override;

  // Returns once the compositor has handled every key, each key confirmed by a round trip.
  Result<void> type(const std::vector<Stroke>& strokes) override;
  bool lost() const override { return lost_; }

  // What connect() finds missing when the compositor has no virtual keyboard to give.
  static constexpr char kNoVirtualKeyboard[] =
      "the Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)";

 private:
  struct Press {
    std::uint32_t key;  // evdev code
    bool shift;
  };
  struct Round {
    std::vector<std::pair<std::size_t, KeySlots::Symbol>> remaps;
    std::vector<Press> presses;
  };

  explicit WaylandTypist(const Options& options);
  Result<std::vector<Round>> plan(const std::vector<Stroke>& strokes);
  Result<void> send(const Round& round);
  Result<void> uploadKeymap();
  void setShift(bool shift);
  Result<void> roundTrip();
  std::uint32_t timestamp() const;
  Result<void> waitForXClients(bool mayConnect);

  Options options_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  KeySlots slots_;                          // as planned
  std::vector<KeySlots::Symbol> uploaded_;  // as the compositor has it
  bool keymapSent_ = false;
  bool shiftHeld_ = false;
  bool lost_ = false;
  std::unique_ptr<XWaylandClients> xwayland_;  // when X clients may be reading our keys
  std::chrono::steady_clock::time_point lastKey_;
};

}  // namespace skribel
