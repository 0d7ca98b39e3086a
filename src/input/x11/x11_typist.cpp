#include "input/x11/x11_typist.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/text_format.h"
#include "input/key_slots.h"
#include "input/stroke_keysyms.h"

namespace skribel {

namespace {

// The root window property that lists the keycodes we hold remapped, as keycode and symbol
// pairs, so that a run that ended while holding some lets the next one give them back.
constexpr char kRemapsProperty[] = "_SKRIBEL_COMPANION_REMAPPED_KEYS";

}  // namespace

Result<std::unique_ptr<X11Typist>> X11Typist::connect(const Options& options) {
  auto display = X11Display::open();
  if (!display) return display.error();
  Display* dpy = (*display)->get();
  const std::string name = (*display)->name();
  int event, error, major, minor;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    return Error(format("X display %q has no XTEST extension", name));
  }
  int opcode, xkbEvent, xkbError;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, &opcode, &xkbEvent, &xkbError, &major, &minor)) {
    return Error(format("X display %q has no XKEYBOARD extension", name));
  }

  std::unique_ptr<X11Typist> typist(new X11Typist(std::move(*display), options));
  typist->xkbEventBase_ = xkbEvent;
  const unsigned long mapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
  XkbSelectEvents(dpy, XkbUseCoreKbd, mapEvents, mapEvents);
  typist->restoreLeftovers();
  if (auto loaded = typist->reloadKeymap(); !loaded) return loaded.error();
  if (auto synced = typist->display_->sync(); !synced) return synced.error();
  return typist;
}

X11Typist::X11Typist(std::unique_ptr<X11Display> display, const Options& options)
    : display_(std::move(display)), options_(options), client_(*display_, options) {
  remapsProperty_ = XInternAtom(display_->get(), kRemapsProperty, False);
}

X11Typist::~X11Typist() {
  if (lost()) return;
  setModifiers(0, 0);
  changeMapping(everyRemap());
  (void)display_->sync();
}

Result<void> X11Typist::reloadKeymap() {
  auto keymap = X11Keymap::load(display_->get());
  if (!keymap) {
    if (auto state = display_->check(); !state) return state.error();
    return keymap.error();
  }
  keymap_ = std::move(*keymap);
  symbols_.reset(XkbGetMap(display_->get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!symbols_ || !symbols_->map) return Error("cannot read the keyboard mapping");
  ownChanges_.clear();
  spareSymbols_.assign(keymap_.spareKeycodes().size() * kLevelsPerKeycode, NoSymbol);
  keymapStale_ = false;
  return {};
}

void X11Typist::handlePendingEvents() {
  Display* dpy = display_->get();
  while (!lost() && XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    handleEvent(event);
  }
}

void X11Typist::handleEvent(const XEvent& event) {
  if (event.type != xkbEventBase_) return;
  const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
  if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
    keymapStale_ = true;
  } else if (xkb.any.xkb_type == XkbMapNotify) {
    // Our own remaps of spare keycodes come back here too; they leave the table as it is.
    const XkbMapNotifyEvent& map = xkb.map;
    const auto own = std::find(ownChanges_.begin(), ownChanges_.end(),
                               std::pair<int, int>{map.first_key_sym, map.num_key_syms});
    const bool ours = (map.changed & ~(XkbKeySymsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask |
                                       XkbExplicitComponentsMask | XkbVirtualModMapMask)) == 0 &&
                      map.num_key_syms > 0 && own != ownChanges_.end();
    if (ours) ownChanges_.erase(own);
    if (!ours) keymapStale_ = true;
  }
}

Result<KeyboardState> X11Typist::waitForCleanKeyboard() {
  const auto deadline = std::chrono::steady_clock::now() + options_.modifierWait;
  for (;;) {
    XkbStateRec state{};
    if (XkbGetState(display_->get(), XkbUseCoreKbd, &state) != Success) {
      if (auto broken = display_->check(); !broken) return broken.error();
      return Error("cannot read the keyboard state");
    }
    const char* problem = nullptr;
    if ((state.base_mods | state.latched_mods | state.base_group | state.latched_group) != 0) {
      problem = "a modifier key is held down";
    } else if ((state.locked_mods & LockMask) != 0) {
      problem = "Caps Lock is on";
    } else if ((state.locked_mods & ~keymap_.numLockMask()) != 0) {
      problem = "a modifier is locked on";
    }
    if (problem == nullptr) return KeyboardState{state.group, state.locked_mods};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Error(problem);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(5)));
  }
}

Result<std::vector<X11Typist::Round>> X11Typist::plan(const std::vector<Stroke>& strokes,
                                                      const KeyboardState& state) {
  std::vector<Round> rounds(1);
  // The second level needs Shift; a layout without a Shift key keeps to the first.
  const bool secondLevel = keymap_.modifierKey(ShiftMapIndex, state.group) != 0;
  std::vector<bool> usable(spareSymbols_.size());
  for (std::size_t i = 0; i < usable.size(); ++i) {
    usable[i] = secondLevel || i % kLevelsPerKeycode == 0;
  }
  KeySlots slots({spareSymbols_.begin(), spareSymbols_.end()}, std::move(usable));

  for (const Stroke& stroke : strokes) {
    const KeySym keysym = ownKeysymOf(stroke);
    auto press = stroke.kind == Stroke::Kind::Character
                     ? keymap_.findCharacter(stroke.codePoint, state)
                     : keymap_.findKeysym(keysym, state);
    if (!press) {
      const auto loan =
          keysym == NoSymbol ? std::nullopt : slots.lend(static_cast<KeySlots::Symbol>(keysym));
      if (!loan) {
        // Typing the rest without it would report a changed text as typed.
        return characterError("the keyboard has no key for ", stroke.codePoint,
                              " and no free keycode to lend it");
      }
      // Every spare keycode carries a character the client may not have read yet.
      if (loan->startsRound) rounds.emplace_back();
      if (loan->remapped) rounds.back().remaps.push_back({loan->slot, keysym});
      press = KeyTap{keymap_.spareKeycodes()[loan->slot / kLevelsPerKeycode],
                     loan->slot % kLevelsPerKeycode == 0 ? 0u : unsigned{ShiftMask}, std::nullopt};
    }
    rounds.back().presses.push_back(*press);
  }
  return rounds;
}

void X11Typist::send(const Round& round, unsigned restingGroup) {
  Display* dpy = display_->get();
  if (!round.remaps.empty()) changeMapping(round.remaps);
  for (const KeyTap& press : round.presses) {
    if (press.group) XkbLockGroup(dpy, XkbUseCoreKbd, *press.group);
    setModifiers(press.modifiers, press.group.value_or(restingGroup));
    XTestFakeKeyEvent(dpy, press.keycode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, press.keycode, False, CurrentTime);
    if (press.group) XkbLockGroup(dpy, XkbUseCoreKbd, restingGroup);
  }
  XFlush(dpy);
  lastKeyEvent_ = std::chrono::steady_clock::now();
}

void X11Typist::setModifiers(unsigned wanted, unsigned group) {
  Display* dpy = display_->get();
  if (heldModifiers_ == wanted) return;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned mask = 1u << bit;
    if ((heldModifiers_ & mask) != 0 && (wanted & mask) == 0) {
      XTestFakeKeyEvent(dpy, heldModifierKeys_[bit], False, CurrentTime);
      heldModifiers_ &= ~mask;
    }
  }
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned mask = 1u << bit;
    if ((wanted & mask) != 0 && (heldModifiers_ & mask) == 0) {
      heldModifierKeys_[bit] = keymap_.modifierKey(bit, group);
      XTestFakeKeyEvent(dpy, heldModifierKeys_[bit], True, CurrentTime);
      heldModifiers_ |= mask;
    }
  }
}

std::vector<X11Typist::Remap> X11Typist::everyRemap() const {
  std::vector<Remap> all;
  for (std::size_t slot = 0; slot < spareSymbols_.size(); ++slot) {
    if (spareSymbols_[slot] != NoSymbol) all.push_back({slot, NoSymbol});
  }
  return all;
}

void X11Typist::changeMapping(const std::vector<Remap>& remaps) {
  if (remaps.empty()) return;
  for (const Remap& remap : remaps) spareSymbols_[remap.slot] = remap.keysym;
  recordRemaps();

  // One request for all of them, rewriting the keys between them as they are: every request
  // makes each client on the display fetch the keyboard mapping again. A keycode with a
  // single symbol gets a single level, so that a letter with an uppercase form types itself
  // and not its lowercase form.
  int first = 255, last = 0;
  for (const Remap& remap : remaps) {
    const std::size_t base = remap.slot - remap.slot % kLevelsPerKeycode;
    const KeySym lower = spareSymbols_[base], upper = spareSymbols_[base + 1];
    const KeyCode keycode = keymap_.spareKeycodes()[base / kLevelsPerKeycode];
    XkbMapChangesRec ignored{};
    int types[XkbNumKbdGroups] = {upper == NoSymbol ? XkbOneLevelIndex : XkbTwoLevelIndex};
    const int groups = lower == NoSymbol && upper == NoSymbol ? 0 : 1;
    XkbChangeTypesOfKey(symbols_.get(), keycode, groups, XkbGroup1Mask, types, &ignored);
    if (groups > 0) {
      KeySym* symbols = XkbKeySymsPtr(symbols_.get(), keycode);
      symbols[0] = lower;
      if (upper != NoSymbol) symbols[1] = upper;
    }
    first = std::min<int>(first, keycode);
    last = std::max<int>(last, keycode);
  }
  XkbMapChangesRec changes{};
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = static_cast<KeyCode>(first);
  changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
  XkbChangeMap(display_->get(), symbols_.get(), &changes);
  ownChanges_.emplace_back(first, last - first + 1);
}

void X11Typist::recordRemaps() {
  Display* dpy = display_->get();
  std::vector<long> pairs;
  for (std::size_t i = 0; i < spareSymbols_.size(); ++i) {
    if (spareSymbols_[i] == NoSymbol) continue;
    pairs.push_back(keymap_.spareKeycodes()[i / kLevelsPerKeycode]);
    pairs.push_back(static_cast<long>(spareSymbols_[i]));
  }
  if (pairs.empty()) {
    XDeleteProperty(dpy, display_->root(), remapsProperty_);
  } else {
    XChangeProperty(dpy, display_->root(), remapsProperty_, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
  }
}

void X11Typist::restoreLeftovers() {
  Display* dpy = display_->get();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, display_->root(), remapsProperty_, 0, 4096, False, XA_INTEGER, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 1 < count; i += 2) {
      const long keycode = values[i];
      if (keycode < minKeycode || keycode > maxKeycode) continue;
      int perKeycode = 0;
      KeySym* symbols = XGetKeyboardMapping(dpy, static_cast<KeyCode>(keycode), 1, &perKeycode);
      // Only a keycode that still holds what we put there: someone may have mapped it since.
      const KeySym ours = static_cast<KeySym>(static_cast<unsigned long>(values[i + 1]));
      if (symbols != nullptr && std::find(symbols, symbols + std::min(perKeycode, 2), ours) !=
                                    symbols + std::min(perKeycode, 2)) {
        KeySym nothing[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(dpy, static_cast<int>(keycode), 2, nothing, 1);
      }
      if (symbols != nullptr) XFree(symbols);
    }
  }
  if (data != nullptr) XFree(data);
  XDeleteProperty(dpy, display_->root(), remapsProperty_);
}

Result<void> X11Typist::waitUntilClientHandledEvents() {
  return client_.waitUntilHandled(lastKeyEvent_,
                                  [this](const XEvent& event) { handleEvent(event); });
}

Result<void> X11Typist::type(const std::vector<Stroke>& strokes) {
  client_.forgetClient();  // the focus may have moved since the last call
  handlePendingEvents();
  if (keymapStale_) {
    if (auto reloaded = reloadKeymap(); !reloaded) return reloaded;
  }
  auto state = waitForCleanKeyboard();
  if (!state) return state.error();

  const auto planned = plan(strokes, *state);
  if (!planned) return planned.error();
  const auto& rounds = *planned;
  bool remapped = false;
  Result<void> result;
  // Strokes sent, and of them those the server is known to have handled: a round is known
  // handled once the server answered a request sent after it.
  std::size_t sent = 0, handled = 0;
  for (std::size_t i = 0; i < rounds.size() && result.ok(); ++i) {
    if (i > 0) result = waitUntilClientHandledEvents();
    if (!result.ok()) break;
    handled = sent;
    send(rounds[i], state->group);
    sent += rounds[i].presses.size();
    remapped = remapped || !rounds[i].remaps.empty();
  }
  setModifiers(0, state->group);
  if (result.ok()) result = display_->sync();
  if (result.ok()) handled = sent;

  if (remapped && !lost()) {
    if (auto waited = waitUntilClientHandledEvents(); !waited && result.ok()) result = waited;
    changeMapping(everyRemap());
    if (auto synced = display_->sync(); !synced && result.ok()) result = synced;
  }
  if (!result.ok() && sent > 0) {
    return Error(result.error()).setProgress({handled, sent - handled});
  }
  return result;
}

}  // namespace skribel
