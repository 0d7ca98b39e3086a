// The Wayland virtual keyboard end to end: a headless sway, a real client holding the focus
// that reads keys with the keymap the compositor hands it, and the injector as the program
// uses it, choosing its way from the environment.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/utf8.h"
#include "harness/missing_component.h"
#include "harness/sample_texts.h"
#include "harness/scoped_environment.h"
#include "harness/wayland/sway_server.h"
#include "harness/wayland/wayland_recorder_client.h"
#include "harness/x11/key_recorder_client.h"
#include "input/linux_injector.h"
#include "input/wayland/wayland_keymap.h"

namespace skribel {
namespace {

using testing::RecordedKey;
using testing::WaylandKeyRecorder;

constexpr unsigned kEvdevToXkb = 8;

class WaylandInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      sway_.emplace();
    } catch (const testing::SwayUnavailable& unavailable) {
      SKRIBEL_MISSING_COMPONENT("no headless sway here: " << unavailable.what());
    }
    setenv("WAYLAND_DISPLAY", sway_->socket().c_str(), 1);
    unsetenv("DISPLAY");
    recorder_.emplace(sway_->socket());
  }

  // A native Wayland client reads every key with the keymap it came with: no settling needed.
  static LinuxInjector::Options quick() {
    LinuxInjector::Options options;
    options.settleTime = std::chrono::milliseconds(1);
    return options;
  }

  // Every press followed by its release, on the keys meant for typing, and nothing held after.
  ::testing::AssertionResult cleanKeys(const std::vector<RecordedKey>& keys) const {
    std::set<unsigned> allowed = {wayland_keys::kReturn + kEvdevToXkb,
                                  wayland_keys::kTab + kEvdevToXkb,
                                  wayland_keys::kBackSpace + kEvdevToXkb};
    for (auto key : wayland_keys::kCharacterKeys) allowed.insert(key + kEvdevToXkb);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (allowed.count(keys[i].keycode) == 0) {
        return ::testing::AssertionFailure() << "keycode " << keys[i].keycode << " used";
      }
      const bool pressed = i % 2 == 0;
      if (keys[i].press != pressed || (!pressed && keys[i].keycode != keys[i - 1].keycode)) {
        return ::testing::AssertionFailure() << "press and release out of step at " << i;
      }
    }
    if (keys.size() % 2 != 0) return ::testing::AssertionFailure() << "a key stays down";
    if (recorder_->modifiers() != 0) {
      return ::testing::AssertionFailure() << "modifiers left on: " << recorder_->modifiers();
    }
    return ::testing::AssertionSuccess();
  }

  testing::ScopedEnvironment environment_{"WAYLAND_DISPLAY", "DISPLAY"};
  std::optional<testing::SwayServer> sway_;
  std::optional<WaylandKeyRecorder> recorder_;
};

struct Event {
  std::string name;
  std::function<Result<void>(LinuxInjector&)> send;
  std::string text;                    // what the client reads
  std::vector<unsigned long> keysyms;  // what it reads as keys, when it matters
};
std::ostream& operator<<(std::ostream& out, const Event& event) { return out << event.name; }

class WaylandEvents : public WaylandInjectorTest, public ::testing::WithParamInterface<Event> {};

TEST_P(WaylandEvents, ArriveExactlyAndInOrder) {
  LinuxInjector injector(quick());
  const Event& event = GetParam();
  ASSERT_TRUE(event.send(injector).ok());
  const auto keys = recorder_->take();
  EXPECT_EQ(WaylandKeyRecorder::textOf(keys), event.text);
  EXPECT_TRUE(cleanKeys(keys));
  if (!event.keysyms.empty()) {
    std::vector<unsigned long> pressed;
    for (const auto& key : keys) {
      if (key.press) pressed.push_back(key.keysym);
    }
    EXPECT_EQ(pressed, event.keysyms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, WaylandEvents,
    ::testing::Values(
        Event{"Accents_Euro_Emoji",
              [](LinuxInjector& i) { return i.injectText("héllo wörld €😀"); },
              "héllo wörld €😀",
              {}},
        Event{
            "Newline", [](LinuxInjector& i) { return i.injectNewline(); }, "\r", {XKB_KEY_Return}},
        Event{"Backspace",
              [](LinuxInjector& i) { return i.injectBackspace(); },
              "\b",
              {XKB_KEY_BackSpace}},
        Event{"TabAndLineBreaksInAText",
              [](LinuxInjector& i) { return i.injectText("a\tb\r\nc\n"); },
              "a\tb\rc\r",
              {XKB_KEY_a, XKB_KEY_Tab, XKB_KEY_b, XKB_KEY_Return, XKB_KEY_c, XKB_KEY_Return}},
        Event{"AThousandCharacters",
              [](LinuxInjector& i) { return i.injectText(testing::thousandCharacters()); },
              testing::thousandCharacters(),
              {}},
        Event{
            "CharactersXlibReadsOtherwise",
            [](LinuxInjector& i) { return i.injectText(testing::charactersXlibReadsOtherwise()); },
            testing::charactersXlibReadsOtherwise(),
            {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WaylandInjectorTest, MoreDifferentCharactersThanKeysArriveExactly) {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) utf8::append(text, c);
  LinuxInjector injector(quick());
  ASSERT_TRUE(injector.injectText(text).ok());
  const auto keys = recorder_->take();
  EXPECT_EQ(WaylandKeyRecorder::textOf(keys), text);
  EXPECT_TRUE(cleanKeys(keys));
  EXPECT_GE(recorder_->takeKeymapCount(), 4);  // 300 characters, 96 at a time
}

// With DISPLAY naming no X server there are no X clients to ask before a keymap replaces
// characters: typing goes on as without one.
TEST_F(WaylandInjectorTest, AnUnreachableXDisplayLeavesTypingAsItIs) {
  setenv("DISPLAY", "127.0.0.1:77", 1);  // refused: nothing on loopback port 6077
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c) utf8::append(text, c);
  LinuxInjector injector(quick());
  ASSERT_TRUE(injector.injectText(text).ok());
  EXPECT_EQ(WaylandKeyRecorder::textOf(recorder_->take()), text);
}

TEST_F(WaylandInjectorTest, SendsAKeymapOnlyForCharactersItHasNotPlaced) {
  LinuxInjector injector(quick());
  ASSERT_TRUE(injector.injectText("hello").ok());
  recorder_->take();
  EXPECT_GE(recorder_->takeKeymapCount(), 1);  // with the compositor's own for a new keyboard

  ASSERT_TRUE(injector.injectText("hole").ok());
  ASSERT_TRUE(injector.injectNewline().ok());
  EXPECT_EQ(WaylandKeyRecorder::textOf(recorder_->take()), "hole\r");
  EXPECT_EQ(recorder_->takeKeymapCount(), 0);

  ASSERT_TRUE(injector.injectText("hø").ok());
  EXPECT_EQ(WaylandKeyRecorder::textOf(recorder_->take()), "hø");
  EXPECT_EQ(recorder_->takeKeymapCount(), 1);
}

TEST_F(WaylandInjectorTest, TheUsersKeyboardInBetweenKeepsItsOwnKeymap) {
  LinuxInjector injector(quick());
  ASSERT_TRUE(injector.injectText("€1").ok());
  recorder_->userKey();  // the seat hands the client the user's keymap again
  ASSERT_TRUE(injector.injectText("€2").ok());
  recorder_->userKey();
  EXPECT_EQ(WaylandKeyRecorder::textOf(recorder_->take()), "€1a€2a");
}

TEST_F(WaylandInjectorTest, SurvivesTheCompositorGoingAwayAndUsesTheNextOne) {
  LinuxInjector injector(quick());
  ASSERT_TRUE(injector.injectText("x").ok());
  recorder_.reset();
  sway_->stop();
  const auto lost = injector.injectText("y");
  ASSERT_FALSE(lost.ok());
  EXPECT_NE(lost.error().message().find("Wayland compositor"), std::string::npos)
      << lost.error().message();

  sway_.reset();
  sway_.emplace();
  setenv("WAYLAND_DISPLAY", sway_->socket().c_str(), 1);
  recorder_.emplace(sway_->socket());
  ASSERT_TRUE(injector.injectText("z").ok());
  EXPECT_EQ(WaylandKeyRecorder::textOf(recorder_->take()), "z");
}

// An X client under XWayland reads keys with the X server's mapping, which XWayland sets from
// the keymap it is handed: the keymap must be one XWayland takes, and characters keep their
// keys while later texts add theirs. A text of more different characters than the keymap has
// room for replaces keymaps under a client that is slow to read its keys, as on a loaded
// machine: XWayland hands a new keymap on at once, and the client would read the keys still
// waiting with it.
TEST(WaylandXWayland, AnXClientReadsEveryCharacter) {
  std::optional<testing::SwayServer> sway;
  try {
    sway.emplace(true);
  } catch (const testing::SwayUnavailable& unavailable) {
    SKRIBEL_MISSING_COMPONENT("no headless sway with XWayland here: " << unavailable.what());
  }
  testing::ScopedEnvironment environment{"WAYLAND_DISPLAY", "DISPLAY"};
  setenv("WAYLAND_DISPLAY", sway->socket().c_str(), 1);
  setenv("DISPLAY", sway->xDisplay().c_str(), 1);
  // The user's keyboard first, then the X client, which takes the focus as the newest window.
  WaylandKeyRecorder keyboard(sway->socket());
  testing::KeyRecorder xClient(sway->xDisplay(), {.answerPings = true, .lagMicros = 2000});

  LinuxInjector injector;
  ASSERT_TRUE(injector.injectText("héllo wörld €😀").ok());
  ASSERT_TRUE(injector.injectNewline().ok());
  ASSERT_TRUE(injector.injectText("ça va? 日本語").ok());
  ASSERT_TRUE(injector.injectBackspace().ok());
  ASSERT_TRUE(injector.injectText(testing::charactersXlibReadsOtherwise()).ok());
  EXPECT_EQ(testing::KeyRecorder::textOf(xClient.take()),
            "héllo wörld €😀\rça va? 日本語\b" + testing::charactersXlibReadsOtherwise());

  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 250; ++c) utf8::append(text, c);
  ASSERT_TRUE(injector.injectText(text).ok());
  const std::string received = testing::KeyRecorder::textOf(xClient.take());
  // Every character here is three bytes long.
  const auto differ = std::mismatch(text.begin(), text.end(), received.begin(), received.end());
  EXPECT_TRUE(received == text) << "read " << received.size() / 3
                                << " characters; the first wrong one is number "
                                << (differ.first - text.begin()) / 3 + 1;
}

}  // namespace
}  // namespace skribel
