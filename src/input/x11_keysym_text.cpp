#include "input/x11_keysym_text.h"

#include <X11/X.h>
#include <xkbcommon/xkbcommon.h>

// The conversion Xlib's lookup functions use. libX11 exports it without declaring it in a
// header; asking it, rather than a copy of its tables, keeps to the library the clients load.
extern "C" unsigned int KeySymToUcs4(KeySym keysym);

namespace skribel {

std::optional<char32_t> characterOfKeysym(std::uint32_t keysym) {
  const char32_t codePoint = xkb_keysym_to_utf32(keysym);
  if (codePoint == 0 || KeySymToUcs4(keysym) != codePoint) return std::nullopt;
  if (keysym >= 0x1000000 && codePoint >= 0x80 && codePoint < 0x100) return std::nullopt;
  return codePoint;
}

}  // namespace skribel
