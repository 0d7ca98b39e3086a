// Which characters the desktop portal's remote desktop types right, from the keymap of real
// XKB layouts: what the layout has at the levels the desktops reach, in every layout at once.

#include "input/portal/portal_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "core/utf8.h"
#include "harness/sample_keymaps.h"

namespace skribel {
namespace {

struct Case {
  std::string name;
  const char* layouts;
  const char* variants;
  char32_t character;
  bool typed;
  bool typedForX = typed;  // where X clients of XWayland may have the focus
};
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class PortalKeymapCases : public ::testing::TestWithParam<Case> {};

TEST_P(PortalKeymapCases, TypesWhatTheLayoutReaches) {
  const Case& c = GetParam();
  const std::string text = testing::keymapText(c.layouts, c.variants);
  const auto wayland = PortalKeymap::fromText(text, PortalKeymap::Clients::WaylandOnly);
  const auto x = PortalKeymap::fromText(text, PortalKeymap::Clients::WithX);
  ASSERT_TRUE(wayland.ok() && x.ok());
  EXPECT_EQ(wayland->types(xkb_utf32_to_keysym(c.character)), c.typed);
  EXPECT_EQ(x->types(xkb_utf32_to_keysym(c.character)), c.typedForX);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PortalKeymapCases,
    ::testing::Values(
        Case{"Us_Letter", "us", "", U'a', true}, Case{"Us_ShiftedLetter", "us", "", U'A', true},
        Case{"Us_ShiftedPunctuation", "us", "", U'~', true},
        Case{"Us_Accent", "us", "", U'é', false},
        // On the Euro key (evdev 435), beyond the X keycodes.
        Case{"Us_Euro", "us", "", U'€', true, false}, Case{"Us_Ideograph", "us", "", U'中', false},
        Case{"Us_Emoji", "us", "", U'😀', false}, Case{"German_Umlaut", "de", "", U'ü', true},
        Case{"German_ThirdLevel_Euro", "de", "", U'€', true},
        Case{"German_ThirdLevel_At", "de", "", U'@', true},
        Case{"UsIntl_ThirdLevel", "us", "intl", U'å', true},
        Case{"UsIntl_FourthLevel", "us", "intl", U'Å', false},
        Case{"UsAndRussian_Digit", "us,ru", "", U'1', true},
        Case{"UsAndRussian_LatinOnlyInOne", "us,ru", "", U'a', false},
        Case{"UsAndRussian_CyrillicOnlyInOne", "us,ru", "", U'ж', false},
        // Keysyms that Xlib reads as another character (≆, 〈).
        Case{"SwissMac_ThirdLevel_AsymptoticallyEqual", "ch", "de_mac", U'≃', true, false},
        Case{"JapaneseKana_CornerBracket", "jp", "kana", U'「', true, false}),
    [](const auto& info) { return info.param.name; });

TEST(PortalKeymap, AKeymapThatIsNoKeymapIsAnError) {
  EXPECT_FALSE(
      PortalKeymap::fromText("xkb_keymap { nonsense", PortalKeymap::Clients::WaylandOnly).ok());
}

}  // namespace
}  // namespace skribel
