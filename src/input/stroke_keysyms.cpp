#include "input/stroke_keysyms.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>


namespace skribel {

namespace {

constexpr std::uint32_t kUnicodeKeysyms = 0x1000000;

Result<std::vector<std::uint32_t>> eachKeysym(const std::vector<Stroke>& strokes,
                                              std::uint32_t (*keysymOfStroke)(const Stroke&)) {
  std::vector<std::uint32_t> keysyms;
  keysyms.reserve(strokes.size());
  for (const Stroke& stroke : strokes) {
    keysyms.push_back(keysymOfStroke(stroke));
    if (keysyms.back() == XKB_KEY_NoSymbol) {
      return characterError("no key symbol stands for ", stroke.codePoint);
    }
  }
  return keysyms;
}

}  // namespace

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

std::uint32_t ownKeysymOf(const Stroke& stroke) {
  const std::uint32_t keysym = keysymOf(stroke);
  if (stroke.kind != Stroke::Kind::Character || keysym == XKB_KEY_NoSymbol ||
      stroke.codePoint < 0x100) {
    return keysym;
  }
  return kUnicodeKeysyms + stroke.codePoint;
}

Result<std::vector<std::uint32_t>> keysymsOf(const std::vector<Stroke>& strokes) {
  return eachKeysym(strokes, keysymOf);
}

Result<std::vector<std::uint32_t>> ownKeysymsOf(const std::vector<Stroke>& strokes) {
  return eachKeysym(strokes, ownKeysymOf);
}

std::string codePointName(char32_t codePoint) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
  return name;
}

Error characterError(std::string_view before, char32_t codePoint, std::string_view after) {
  const std::string name = codePointName(codePoint);
  Error error(std::string(before) + name + std::string(after));
  error.withhold(before.size(), name.size());
  return error;
}

}  // namespace skribel
