#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.h"

struct xkb_keymap;

namespace skribel {

// Which key symbols the remote desktop of a desktop portal types right with the keymap the
// compositor uses, told before a single key is pressed.
//
// The portal is handed a key symbol (NotifyKeyboardKeysym), and GNOME (mutter) and KDE
// (xdg-desktop-portal-kde) each look it up in the compositor's keymap the same way: the lowest
// keycode below the keymap's highest that carries the symbol at some level of the current
// layout. A symbol the layout lacks is dropped with a warning in the desktop's log while the
// call succeeds; there is no other way to type it through the portal. The key is pressed with
// Shift for level 2 and with the third-level key for level 3 (mutter: the first key that carries
// ISO_Level3_Shift; KDE: Right Alt, whatever it does in the layout), with nothing for a higher
// level, so it may type another symbol than the one asked for.
//
// A symbol counts as typable when both ways press a key that types it. Where X clients of
// XWayland may have the focus, the key must also be one X can deliver (X keycodes end at 255,
// and XWayland leaves out the keys above: the evdev keymaps put € on keycode 443, the Euro
// key), and its symbol one that X clients read as Wayland clients do: they read it with Xlib,
// which reads ≃ (on ch(de_mac)) as ≆ and 「 (on jp(kana)) as 〈. Only the client with the
// focus learns which layout of a keymap is active, so with several layouts a symbol counts
// only when every layout types it. Locked modifiers (Caps Lock) are taken to be off.
class PortalKeymap {
 public:
  // The keymap in XKB text form, as wl_keyboard.keymap hands it over.
  enum class Clients { WaylandOnly, WithX };
  static Result<PortalKeymap> fromText(std::string_view text, Clients clients);

  bool types(std::uint32_t keysym) const;

 private:
  PortalKeymap(xkb_keymap* keymap, Clients clients);
  bool typesInLayout(std::uint32_t keysym, std::uint32_t layout) const;

  std::shared_ptr<xkb_keymap> keymap_;
  Clients clients_;
};

}  // namespace skribel
