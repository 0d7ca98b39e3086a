#pragma once

// X11 code only: this header pulls in Xlib.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "core/error.h"
#include "input/typing_options.h"
#include "input/typing_plan.h"
#include "input/typist.h"
#include "input/x11/x11_keymap.h"
#include "input/x11_client_ping.h"
#include "input/x11_display.h"

namespace skribel {

// Types key strokes into the focused X client with XTest, over one connection of its own.
//
// A character no group of the layout has goes through a spare keycode that is remapped to its
// symbol for a moment. The receiving client translates a key event into a symbol only when it
// handles that event, with the mapping as it stands then; so a spare keycode is never changed
// again, nor given back, before that client has handled every key event sent on it (see
// X11ClientPing). Spare keycodes are many and each holds one character for a whole text, so
// waiting is needed only when a text holds more such characters than there are spare keycodes,
// and once at the end before every remapped keycode is given back.
class X11Typist final : public Typist {
 public:
  using Options = TypingOptions;

  // Connects to the display in DISPLAY, gives back keycodes an earlier run left remapped, and
  // reads the keyboard mapping.
  static Result<std::unique_ptr<X11Typist>> connect(const Options& options);
  X11Typist(const X11Typist&) = delete;
  X11Typist& operator=(const X11Typist&) = delete;
  ~X11Typist() override;

  // Types the strokes in order and returns once the X server has handled them, every modifier
  // pressed for them is up again and every remapped keycode is given back.
  Result<void> type(const std::vector<Stroke>& strokes) override;
  bool lost() const override { return display_->lost(); }

 private:
  // A spare keycode carries two symbols, the second typed with Shift: twice as many
  // characters per change of the mapping.
  static constexpr std::size_t kLevelsPerKeycode = 2;
  struct Remap {
    std::size_t slot;  // keycode spareKeycodes()[slot / kLevelsPerKeycode], level slot % 2
    KeySym keysym;
  };
  struct Round {
    std::vector<Remap> remaps;
    std::vector<KeyTap> presses;
  };

  X11Typist(std::unique_ptr<X11Display> display, const Options& options);
  Result<void> reloadKeymap();
  void handlePendingEvents();
  void handleEvent(const XEvent& event);
  Result<KeyboardState> waitForCleanKeyboard();
  Result<std::vector<Round>> plan(const std::vector<Stroke>& strokes, const KeyboardState& state);
  void send(const Round& round, unsigned restingGroup);
  void setModifiers(unsigned wanted, unsigned group);
  void changeMapping(const std::vector<Remap>& remaps);
  std::vector<Remap> everyRemap() const;
  void recordRemaps();
  void restoreLeftovers();
  Result<void> waitUntilClientHandledEvents();

  struct FreeKeyboard {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
  };

  std::unique_ptr<X11Display> display_;
  Options options_;
  X11ClientPing client_;
  X11Keymap keymap_;
  // The server's key symbols as last read, changed here and sent back a range at a time.
  std::unique_ptr<XkbDescRec, FreeKeyboard> symbols_;
  // Ranges of our own symbol changes whose notification has not come back yet.
  std::vector<std::pair<int, int>> ownChanges_;
  bool keymapStale_ = false;
  int xkbEventBase_ = 0;
  Atom remapsProperty_;
  std::vector<KeySym> spareSymbols_;           // what each slot holds now, NoSymbol when free
  std::array<KeyCode, 8> heldModifierKeys_{};  // by modifier bit, while held
  unsigned heldModifiers_ = 0;
  std::chrono::steady_clock::time_point lastKeyEvent_;
};

}  // namespace skribel
