#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/utf8.h"
#include "harness/cut_short_text.h"
#include "harness/sample_texts.h"
#include "harness/x11/x11_fixture.h"
#include "input/linux_injector.h"

// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace skribel {
namespace {

using testing::charactersXlibReadsOtherwise;
using testing::KeyRecorder;
using testing::RecordedKey;
using testing::thousandCharacters;

struct Layout {
  std::string name;
  int group;
  std::string own;  // characters of the layout that an X client reads right from their keys
};
std::ostream& operator<<(std::ostream& out, const Layout& layout) {
  return out << layout.name << " group " << layout.group + 1;
}

class X11InjectorTest : public testing::X11Fixture {
 protected:
  LinuxInjector::Options quick() const { return {std::chrono::milliseconds(0)}; }
};

class X11Layouts : public X11InjectorTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    X11InjectorTest::SetUp();
    setLayout(GetParam().name, GetParam().group);
    startRecorder();
    mappingBefore_ = keyboardMapping();
    spareBefore_ = keycodesWithoutSymbols();
  }
  void expectTypedExactly(const std::string& text) {
    ASSERT_TRUE(injector_.injectText(text).ok());
    keys_ = recorder_->take();
    const auto& keys = keys_;
    const std::string received = KeyRecorder::textOf(keys);
    const auto differ = std::mismatch(text.begin(), text.end(), received.begin(), received.end());
    EXPECT_EQ(received, text)
        << "first difference at byte " << differ.first - text.begin() << ": sent "
        << ::testing::PrintToString(std::string(differ.first, text.end()).substr(0, 12))
        << ", received "
        << ::testing::PrintToString(std::string(differ.second, received.end()).substr(0, 12));
    EXPECT_TRUE(pressesMatchReleases(keys));
    EXPECT_TRUE(keyboardAtRest());
    EXPECT_EQ(keyboardMapping(), mappingBefore_);
  }

  LinuxInjector injector_;
  std::vector<KeySym> mappingBefore_;
  std::vector<int> spareBefore_;
  std::vector<RecordedKey> keys_;  // what the client read of the last text
};

TEST_P(X11Layouts, TypesAccentsSymbolsAndEmojiExactly) { expectTypedExactly("héllo wörld €😀"); }

TEST_P(X11Layouts, TypesAThousandCharactersExactly) { expectTypedExactly(thousandCharacters()); }

TEST_P(X11Layouts, TypesCharactersXlibReadsOtherwiseExactly) {
  expectTypedExactly(charactersXlibReadsOtherwise());
}

TEST_P(X11Layouts, CharactersOfTheLayoutComeFromItsOwnKeys) {
  expectTypedExactly(GetParam().own);
  for (const RecordedKey& key : keys_) {
    if (!key.press) continue;
    EXPECT_FALSE(std::binary_search(spareBefore_.begin(), spareBefore_.end(), int(key.keycode)))
        << "typed " << key.text << " on a keycode lent for the moment";
  }
}

TEST_P(X11Layouts, NewlineAndBackspaceAreOneKeyEach) {
  ASSERT_TRUE(injector_.injectNewline().ok());
  ASSERT_TRUE(injector_.injectBackspace().ok());
  const auto keys = recorder_->take();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].keysym, static_cast<unsigned long>(XK_Return));
  EXPECT_EQ(keys[0].text, "\r");
  EXPECT_EQ(keys[2].keysym, static_cast<unsigned long>(XK_BackSpace));
  EXPECT_EQ(keys[2].text, "\b");
  EXPECT_TRUE(pressesMatchReleases(keys));
  EXPECT_TRUE(keyboardAtRest());
}

// bg(latin) has ≡ and ⊤, and jp(kana) has 「 and 」, on keys whose symbols Xlib reads otherwise.
INSTANTIATE_TEST_SUITE_P(
    Layouts, X11Layouts,
    ::testing::Values(Layout{"us", 0, "a~"}, Layout{"de", 0, "zö€@µ"}, Layout{"us,de", 1, "ü€"},
                      Layout{"bg(latin)", 0, "a\\∀α"}, Layout{"jp(kana)", 0, "ア゜"}),
    [](const auto& info) {
      std::string name = info.param.name;
      name.erase(std::remove_if(name.begin(), name.end(),
                                [](unsigned char c) { return !std::isalnum(c); }),
                 name.end());
      return name + "_" + std::to_string(info.param.group + 1);
    });

TEST_F(X11InjectorTest, LineBreaksAndTabsAreKeysAndOtherControlsTypeNothing) {
  setLayout("us");
  startRecorder();
  LinuxInjector injector;
  ASSERT_TRUE(injector
                  .injectText("a\nb\r\nc\rd\te\x01\x1b"
                              "f")
                  .ok());
  const auto keys = recorder_->take();
  std::vector<unsigned long> pressed;
  for (const auto& key : keys) {
    if (key.press) pressed.push_back(key.keysym);
  }
  EXPECT_EQ(pressed, (std::vector<unsigned long>{XK_a, XK_Return, XK_b, XK_Return, XK_c, XK_Return,
                                                 XK_d, XK_Tab, XK_e, XK_f}));
}

// More characters the layout lacks than there are spare keycodes, to a client that is slow to
// read its events: every spare keycode is reused while earlier events on it may still wait.
TEST_F(X11InjectorTest, ManyMissingCharactersReachASlowClientIntact) {
  setLayout("us");
  startRecorder({.answerPings = true, .lagMicros = 100});
  const auto before = keyboardMapping();
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) utf8::append(text, c);
  LinuxInjector injector;
  ASSERT_TRUE(injector.injectText(text).ok());
  const auto keys = recorder_->take();
  EXPECT_EQ(KeyRecorder::textOf(keys), text);
  EXPECT_TRUE(pressesMatchReleases(keys));
  EXPECT_EQ(keyboardMapping(), before);
}

TEST_F(X11InjectorTest, ClientWithoutPingsGetsRemappedKeysIntact) {
  setLayout("us");
  startRecorder({.answerPings = false});
  LinuxInjector injector;
  ASSERT_TRUE(injector.injectText("é€😀 Grüße").ok());
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "é€😀 Grüße");
}

TEST_F(X11InjectorTest, WithNoFreeKeycodeRefusesRatherThanDropACharacter) {
  setLayout("us");
  startRecorder();
  KeySym taken[2] = {XK_F35, XK_F35};
  for (const int keycode : keycodesWithoutSymbols()) {
    XChangeKeyboardMapping(display_, keycode, 2, taken, 1);
  }
  XSync(display_, False);
  LinuxInjector injector;
  const auto result = injector.injectText("ab中c");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "failed to type: the keyboard has no key for U+4E2D and no free keycode to lend it");
  EXPECT_EQ(result.error().loggable(),
            "failed to type: the keyboard has no key for [withheld] and no free keycode to lend it");
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "");
}

TEST_F(X11InjectorTest, FollowsALayoutChangeWhileConnected) {
  setLayout("us");
  startRecorder();
  LinuxInjector injector;
  ASSERT_TRUE(injector.injectText("yz@").ok());
  // The client reads its events before the layout changes: it would read them with the new one.
  auto keys = recorder_->take();
  EXPECT_EQ(KeyRecorder::textOf(keys), "yz@");
  setLayout("de");
  ASSERT_TRUE(injector.injectText("yz@€").ok());
  const auto german = recorder_->take();
  EXPECT_EQ(KeyRecorder::textOf(german), "yz@€");
  keys.insert(keys.end(), german.begin(), german.end());
  // On the German layout z sits where y is on the US one: the second z is another key.
  std::vector<unsigned> zKeycodes;
  for (const auto& key : keys) {
    if (key.press && key.text == "z") zKeycodes.push_back(key.keycode);
  }
  ASSERT_EQ(zKeycodes.size(), 2u);
  EXPECT_NE(zKeycodes[0], zKeycodes[1]);
}

TEST_F(X11InjectorTest, RefusesWhileCapsLockIsOnOrTheUserHoldsAModifier) {
  setLayout("us");
  startRecorder();
  LinuxInjector injector(quick());
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  const struct {
    std::function<void(bool)> set;
    std::string error;
  } cases[] = {
      {[&](bool on) { XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0); },
       "failed to type: Caps Lock is on"},
      {[&](bool on) { XTestFakeKeyEvent(display_, shift, on, CurrentTime); },
       "failed to type: a modifier key is held down"},
  };
  for (const auto& c : cases) {
    c.set(true);
    XSync(display_, False);
    const auto result = injector.injectText("abc");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.error);
    c.set(false);
    XSync(display_, False);
  }
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "");  // only the test's own Shift
  ASSERT_TRUE(injector.injectText("abc").ok());
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "abc");
}

TEST_F(X11InjectorTest, WaitsForAModifierReleasedSoon) {
  setLayout("us");
  startRecorder();
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XSync(display_, False);
  LinuxInjector injector({std::chrono::seconds(20)});
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
  });
  const auto result = injector.injectText("abc");
  user.join();
  ASSERT_TRUE(result.ok());
  const auto keys = recorder_->take();
  EXPECT_EQ(KeyRecorder::textOf(keys), "abc");
}

TEST_F(X11InjectorTest, GivesBackKeycodesAnEarlierRunLeftRemapped) {
  setLayout("us");
  const auto spare = keycodesWithoutSymbols();
  ASSERT_GE(spare.size(), 2u);
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
  const auto perKeycode =
      static_cast<long>(keyboardMapping().size()) / (maxKeycode - minKeycode + 1);
  KeySym ours[2] = {XK_eacute, XK_eacute};
  KeySym someoneElses[2] = {XK_ssharp, XK_ssharp};
  XChangeKeyboardMapping(display_, spare[0], 2, ours, 1);
  XChangeKeyboardMapping(display_, spare[1], 2, someoneElses, 1);
  // The record a run keeps of its remaps; the second keycode changed hands since.
  long record[] = {spare[0], XK_eacute, spare[1], XK_Cyrillic_ya};
  const Atom property = XInternAtom(display_, "_SKRIBEL_COMPANION_REMAPPED_KEYS", False);
  XChangeProperty(display_, DefaultRootWindow(display_), property, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(record), 4);
  XSync(display_, False);

  LinuxInjector injector;
  auto after = keyboardMapping();
  EXPECT_EQ(after[(spare[0] - minKeycode) * perKeycode], static_cast<KeySym>(NoSymbol));
  EXPECT_EQ(after[(spare[1] - minKeycode) * perKeycode], static_cast<KeySym>(XK_ssharp));
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 16, False, AnyPropertyType,
                     &type, &format, &count, &left, &data);
  EXPECT_EQ(type, static_cast<Atom>(None));
  if (data != nullptr) XFree(data);
}

// The X server goes away in the middle of a long text, typed in rounds since the layout lacks
// its characters: the error says how far the text got, and no key the client read is left out of
// the count (those sent since the server last answered count as in doubt).
TEST_F(X11InjectorTest, ATextCutShortByTheServerGoingSaysHowFarItGot) {
  setLayout("us");
  startRecorder({.answerPings = true, .lagMicros = 100});
  LinuxInjector injector;
  // 300 characters the layout lacks, over and over: far more than there are spare keycodes.
  std::string text;
  for (int i = 0; i < 3'000; ++i) utf8::append(text, U'\u4e00' + i % 300);
  const auto run = testing::typeCutShort(
      injector, text, [&] { return recorder_->take(); },
      [&] {
        // Xlib's default on a lost connection ends the process: the test's own connections go
        // first.
        recorder_.reset();
        XCloseDisplay(display_);
        display_ = nullptr;
        server_->stop();
      });
  EXPECT_TRUE(testing::countsWhatWasRead(run, 3'000, 3'000));
}

TEST_F(X11InjectorTest, WithoutADisplaySaysSoAndConnectsOnALaterEvent) {
  setLayout("us");
  startRecorder();
  unsetenv("DISPLAY");
  LinuxInjector injector;
  auto result = injector.injectNewline();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "failed to type: found no way to type: no Wayland session (WAYLAND_DISPLAY is not "
            "set); no X display (DISPLAY is not set)");

  setenv("DISPLAY", server_->display().c_str(), 1);
  ASSERT_TRUE(injector.injectText("ok").ok());
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "ok");
}

}  // namespace
}  // namespace skribel
