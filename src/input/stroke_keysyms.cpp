#include "input/stroke_keysyms.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

#include "core/text_format.h"

namespace skribel {

std::uint32_t keysymOf(const Stroke& stroke) {
  switch (stroke.kind) {
    case Stroke::Kind::Return:
      return XKB_KEY_Return;
    case Stroke::Kind::Tab:
      return XKB_KEY_Tab;
    case Stroke::Kind::BackSpace:
      return XKB_KEY_BackSpace;
    case Stroke::Kind::Character:
      break;
  }
  return xkb_utf32_to_keysym(stroke.codePoint);
}

Result<std::vector<std::uint32_t>> keysymsOf(const std::vector<Stroke>& strokes) {
  std::vector<std::uint32_t> keysyms;
  keysyms.reserve(strokes.size());
  for (const Stroke& stroke : strokes) {
    keysyms.push_back(keysymOf(stroke));
    if (keysyms.back() == XKB_KEY_NoSymbol) {
      return Error(format("no key symbol stands for %s", codePointName(stroke.codePoint)));
    }
  }
  return keysyms;
}

std::string codePointName(char32_t codePoint) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
  return name;
}

}  // namespace skribel
