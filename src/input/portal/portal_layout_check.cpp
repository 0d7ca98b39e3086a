#include "input/portal/portal_layout_check.h"

#include <cstdlib>
#include <utility>

#include "core/logger.h"
#include "core/text_format.h"
#include "core/utf8.h"
#include "input/stroke_keysyms.h"

namespace skribel {

PortalLayoutCheck::PortalLayoutCheck(KeymapSource source) : source_(std::move(source)) {}

std::optional<Error> PortalLayoutCheck::untypable(const std::vector<Stroke>& strokes,
                                                  const std::vector<std::uint32_t>& keysyms,
                                                  std::chrono::milliseconds wait, bool* unknown) {
  *unknown = true;
  const auto cannotTell = [](const Error& why) {
    return Error::wrap("cannot tell which characters the desktop can type", why);
  };
  if (!source_ && !seatKeymap_) {
    auto connected = WaylandSeatKeymap::connect();
    if (!connected) return cannotTell(connected.error());
    seatKeymap_ = std::move(*connected);
  }
  auto text = source_ ? source_(wait) : seatKeymap_->current(wait);
  if (!text) {
    seatKeymap_.reset();  // a broken connection is made anew for the next event
    return cannotTell(text.error());
  }
  if (!keymap_ || *text != keymapText_) {
    // With XWayland about, the focus may be on an X client.
    const char* x = std::getenv("DISPLAY");
    auto read = PortalKeymap::fromText(*text, x != nullptr && *x != '\0'
                                                  ? PortalKeymap::Clients::WithX
                                                  : PortalKeymap::Clients::WaylandOnly);
    if (!read) return cannotTell(read.error());
    keymap_ = std::move(*read);
    keymapText_ = std::move(*text);
  }
  *unknown = false;

  std::set<std::uint32_t> seen;
  std::string names;
  std::size_t newCharacters = 0;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (keymap_->types(keysyms[i]) || !seen.insert(keysyms[i]).second) continue;
    std::string name;
    if (strokes[i].kind == Stroke::Kind::Character) {
      utf8::append(name, strokes[i].codePoint);
      name += " (" + codePointName(strokes[i].codePoint) + ")";
      if (logged_.insert(strokes[i].codePoint).second) ++newCharacters;
    } else {
      name = format("the key with symbol %d", keysyms[i]);
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  if (names.empty()) return std::nullopt;
  // The log counts them: they are characters a person typed.
  if (newCharacters > 0) {
    logf(
        "The desktop's keyboard layout has no usable key for characters that its remote desktop "
        "portal would drop; texts with them are refused: [withheld: %d characters]",
        newCharacters);
  }
  const std::string before =
      "cannot type on this desktop, its keyboard layout has no usable key for: ";
  Error refused(before + names + "; nothing of the text was typed");
  refused.withhold(before.size(), names.size());
  return refused;
}

}  // namespace skribel
