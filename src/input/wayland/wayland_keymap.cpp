#include "input/wayland/wayland_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include "core/text_format.h"

namespace skribel {

namespace {

constexpr std::uint32_t kEvdevOffset = 8;

std::string keysymName(std::uint32_t keysym) {
  if (keysym == XKB_KEY_NoSymbol) return "NoSymbol";
  char name[64];
  xkb_keysym_get_name(keysym, name, sizeof name);
  return name;
}

}  // namespace

std::string waylandKeymapText(const std::vector<std::uint32_t>& slotSymbols) {
  using namespace wayland_keys;
  std::string keycodes, symbols;
  const auto addKey = [&](std::uint32_t evdev, std::uint32_t lower, std::uint32_t upper) {
    const std::uint32_t keycode = evdev + kEvdevOffset;
    keycodes += format("    <I%d> = %d;\n", keycode, keycode);
    if (upper == XKB_KEY_NoSymbol) {
      symbols +=
          format("    key <I%d> { type = \"ONE_LEVEL\", [ %s ] };\n", keycode, keysymName(lower));
    } else {
      symbols += format("    key <I%d> { type = \"TWO_LEVEL\", [ %s, %s ] };\n", keycode,
                        keysymName(lower), keysymName(upper));
    }
  };
  addKey(kBackSpace, XKB_KEY_BackSpace, XKB_KEY_NoSymbol);
  addKey(kTab, XKB_KEY_Tab, XKB_KEY_NoSymbol);
  addKey(kReturn, XKB_KEY_Return, XKB_KEY_NoSymbol);
  for (std::size_t key = 0; key < kCharacterKeys.size(); ++key) {
    const auto at = [&](std::size_t slot) {
      return slot < slotSymbols.size() ? slotSymbols[slot] : XKB_KEY_NoSymbol;
    };
    const std::uint32_t lower = at(key), upper = at(key + kCharacterKeys.size());
    if (lower != XKB_KEY_NoSymbol || upper != XKB_KEY_NoSymbol) {
      addKey(kCharacterKeys[key], lower, upper);
    }
  }
  // X keycodes end at 255; XWayland takes the keymap over for its X clients.
  return "xkb_keymap {\n"
         "  xkb_keycodes \"skribel\" {\n"
         "    minimum = 8;\n"
         "    maximum = 255;\n" +
         keycodes +
         "  };\n"
         // XWayland takes a keymap only with the standard types and interpretations.
         "  xkb_types \"skribel\" { include \"complete\" };\n"
         "  xkb_compatibility \"skribel\" { include \"complete\" };\n"
         "  xkb_symbols \"skribel\" {\n" +
         symbols +
         "  };\n"
         "};\n";
}

}  // namespace skribel
