#include "input/portal/portal_keymap.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "input/x11_keysym_text.h"

namespace skribel {

namespace {

constexpr xkb_keycode_t kEvdevOffset = 8;
constexpr xkb_keycode_t kLastXKeycode = 255;

struct Found {
  xkb_keycode_t keycode;
  xkb_level_index_t level;
};

// The desktops' own search: lowest keycode first, the highest keycode never looked at.
std::optional<Found> firstKeyWith(xkb_keymap* keymap, xkb_keysym_t keysym,
                                  xkb_layout_index_t layout) {
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode < last; ++keycode) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* symbols = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &symbols);
      for (int i = 0; i < count; ++i) {
        if (symbols[i] == keysym) return Found{keycode, level};
      }
    }
  }
  return std::nullopt;
}

// Whether an X client reads `keysym` as another character than xkbcommon does, or as none.
bool xReadsOtherwise(std::uint32_t keysym) {
  return !utf8::isControl(xkb_keysym_to_utf32(keysym)) && !characterOfKeysym(keysym);
}

// What `key` types in `layout` while `modifier` (if any) is held down.
xkb_keysym_t typedWith(xkb_keymap* keymap, xkb_layout_index_t layout,
                       std::optional<xkb_keycode_t> modifier, xkb_keycode_t key) {
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) return XKB_KEY_NoSymbol;
  xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout);
  if (modifier) xkb_state_update_key(state, *modifier, XKB_KEY_DOWN);
  const xkb_keysym_t typed = xkb_state_key_get_one_sym(state, key);
  xkb_state_unref(state);
  return typed;
}

}  // namespace

PortalKeymap::PortalKeymap(xkb_keymap* keymap, Clients clients)
    : keymap_(keymap, xkb_keymap_unref), clients_(clients) {}

Result<PortalKeymap> PortalKeymap::fromText(std::string_view text, Clients clients) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
  if (context == nullptr) return Error("cannot read the desktop's keymap: no XKB context");
  const std::string copy(text);
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (keymap == nullptr) return Error("cannot read the desktop's keymap");
  return PortalKeymap(keymap, clients);
}

bool PortalKeymap::types(std::uint32_t keysym) const {
  if (clients_ == Clients::WithX && xReadsOtherwise(keysym)) return false;
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap_.get());
  if (layouts == 0) return false;
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    if (!typesInLayout(keysym, layout)) return false;
  }
  return true;
}

bool PortalKeymap::typesInLayout(std::uint32_t keysym, std::uint32_t layout) const {
  xkb_keymap* keymap = keymap_.get();
  const auto found = firstKeyWith(keymap, keysym, layout);
  if (!found) return false;
  if (clients_ == Clients::WithX && found->keycode > kLastXKeycode) return false;

  // The modifier key each desktop holds for the level, none where it holds none.
  std::optional<xkb_keycode_t> gnome, kde;
  const auto keyOf = [&](xkb_keysym_t modifier) -> std::optional<xkb_keycode_t> {
    if (auto key = firstKeyWith(keymap, modifier, layout)) return key->keycode;
    return std::nullopt;
  };
  if (found->level == 1) {
    gnome = keyOf(XKB_KEY_Shift_L);
    kde = KEY_LEFTSHIFT + kEvdevOffset;
  } else if (found->level == 2) {
    gnome = keyOf(XKB_KEY_ISO_Level3_Shift);
    kde = KEY_RIGHTALT + kEvdevOffset;
  }
  for (const auto& modifier : {gnome, kde}) {
    if (typedWith(keymap, layout, modifier, found->keycode) != keysym) return false;
  }
  return true;
}

}  // namespace skribel
