#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace skribel::testing {

// The keymap of the given XKB layouts ("us", "de", "us,ru") and variants, as a compositor
// compiles it from its settings, in the text form wl_keyboard.keymap carries.
inline std::string keymapText(const char* layouts, const char* variants = "") {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names = {"evdev", "pc105", layouts, variants, ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (keymap == nullptr) throw std::runtime_error(std::string("no XKB layout ") + layouts);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(keymap);
  std::string result(text);
  std::free(text);
  return result;
}

inline std::string usKeymapText() { return keymapText("us"); }

}  // namespace skribel::testing
