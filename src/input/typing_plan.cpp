#include "input/typing_plan.h"

#include "core/utf8.h"

namespace skribel {

std::vector<Stroke> strokesForText(std::string_view text) {
  std::vector<Stroke> strokes;
  strokes.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const auto decoded = utf8::decode(text, offset);
    offset += decoded.width;
    const char32_t c = decoded.codePoint;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && offset < text.size() && text[offset] == '\n') ++offset;
      strokes.push_back({Stroke::Kind::Return});
    } else if (c == '\t') {
      strokes.push_back({Stroke::Kind::Tab});
    } else if (utf8::isControl(c)) {
      // A control character has no glyph to type; pressing its key (Escape, Delete...) would
      // do something else than type text.
    } else {
      strokes.push_back({Stroke::Kind::Character, c});
    }
  }
  return strokes;
}

}  // namespace skribel
