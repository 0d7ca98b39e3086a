// The desktop portal backend against a stand-in portal on a private session bus: what it asks
// the desktop, in which order and with which options, the keys it sends, how it takes a
// refusal, a closed session and a kept permission, and the texts it refuses because the
// desktop's keyboard layout (US here) lacks some of their characters.

#include "input/portal/portal_typist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "harness/log_capture.h"
#include "harness/portal/portal_fixture.h"
#include "harness/sample_keymaps.h"
#include "harness/sample_texts.h"
#include "harness/scratch_dir.h"
#include "input/typing_plan.h"

namespace skribel {
namespace {

using ::testing::ElementsAre;

class PortalTypistTest : public testing::PortalFixture {
 protected:
  // Without XWayland about, the keymap's keys beyond the X keycodes count too.
  void SetUp() override {
    PortalFixture::SetUp();
    unsetenv("DISPLAY");
  }

  std::unique_ptr<PortalTypist> connect() {
    auto typist = PortalTypist::connect(
        {std::chrono::seconds(10), scratch_ / "token",
         [](std::chrono::milliseconds) { return Result<std::string>(testing::usKeymapText()); }});
    EXPECT_TRUE(typist.ok()) << (typist.ok() ? "" : typist.error().message());
    return typist.ok() ? std::move(*typist) : nullptr;
  }
  Result<void> type(PortalTypist& typist, const std::string& text) {
    return typist.type(strokesForText(text));
  }

  testing::ScopedEnvironment display_{"DISPLAY"};
  testing::ScratchDir scratch_;
};

struct Event {
  std::string name;
  std::function<std::vector<Stroke>()> strokes;
  std::string typed;  // what the keysyms type
};
std::ostream& operator<<(std::ostream& out, const Event& event) { return out << event.name; }

class PortalEvents : public PortalTypistTest, public ::testing::WithParamInterface<Event> {};

TEST_P(PortalEvents, OneSessionAndTheKeysInOrder) {
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  ASSERT_TRUE(typist->type(GetParam().strokes()).ok());
  auto sent = keys();
  EXPECT_THAT(sent.others, ElementsAre("CreateSession session_handle_token=skribel1",
                                       "SelectDevices types=1", "Start \"\""));
  EXPECT_EQ(sent.text, GetParam().typed);
  EXPECT_TRUE(sent.paired);

  // The session is kept: the user is asked once per run.
  ASSERT_TRUE(typist->type(GetParam().strokes()).ok());
  sent = keys();
  EXPECT_TRUE(sent.others.empty());
  EXPECT_EQ(sent.text, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Events, PortalEvents,
    ::testing::Values(
        Event{"ShiftedAndPunctuation", [] { return strokesForText("Hello, World! ~{}"); },
              "Hello, World! ~{}"},
        Event{"Newline", [] { return std::vector<Stroke>{{Stroke::Kind::Return}}; }, "\r"},
        Event{"Backspace", [] { return std::vector<Stroke>{{Stroke::Kind::BackSpace}}; }, "\b"},
        Event{"TabAndLineBreaks", [] { return strokesForText("a\tb\r\nc"); }, "a\tb\rc"},
        Event{"AThousandCharacters",
              [] { return strokesForText(testing::thousandAsciiCharacters()); },
              testing::thousandAsciiCharacters()}),
    [](const auto& info) { return info.param.name; });

struct Refused {
  std::string name;
  std::string text;
  std::string lacking;  // as the error names it
};
std::ostream& operator<<(std::ostream& out, const Refused& refused) { return out << refused.name; }

class PortalRefusals : public PortalTypistTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(PortalRefusals, TextsWithCharactersTheLayoutLacksFailWholeBeforeTheUserIsAsked) {
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  testing::LogCapture log;
  const auto refused = type(*typist, GetParam().text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot type on this desktop, its keyboard layout has no usable key for: " +
                GetParam().lacking + "; nothing of the text was typed");
  const auto sent = keys();
  EXPECT_EQ(sent.text, "");
  EXPECT_TRUE(sent.others.empty());  // nor asked

  // Logged once a run, without the rest of the text.
  EXPECT_FALSE(type(*typist, GetParam().text).ok());
  const auto lines = log.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("texts with them are refused: " + GetParam().lacking)) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortalRefusals,
    ::testing::Values(
        // The euro sign has a key of its own in the evdev keymaps.
        Refused{"Accents_Euro_Emoji", "héllo wörld €😀", "é (U+00E9), ö (U+00F6), 😀 (U+1F600)"},
        Refused{"Cjk", "中文输入 ok", "中 (U+4E2D), 文 (U+6587), 输 (U+8F93), 入 (U+5165)"},
        Refused{"OneLackingInAThousand", testing::thousandCharacters(),
                "é (U+00E9), ä (U+00E4), ö (U+00F6), ü (U+00FC), ß (U+00DF), ñ (U+00F1), "
                "😀 (U+1F600)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PortalTypistTest, ARefusalFailsTheEventAndTheNextOneAsksAgain) {
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  tellPortal("refuse");
  const auto refused = type(*typist, "no");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "the user did not allow typing through the remote desktop portal");
  EXPECT_EQ(keys().text, "");

  ASSERT_TRUE(type(*typist, "yes").ok());
  const auto sent = keys();
  EXPECT_THAT(sent.others, ElementsAre("CreateSession session_handle_token=skribel5",
                                       "SelectDevices types=1", "Start \"\""));
  EXPECT_EQ(sent.text, "yes");
}

TEST_F(PortalTypistTest, AClosedSessionFailsTheNextEventAndTheOneAfterAsksAgain) {
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  ASSERT_TRUE(type(*typist, "a").ok());
  keys();
  tellPortal("close");

  const auto closed = type(*typist, "b");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(),
            "the desktop closed the remote desktop session; the next event asks again");
  ASSERT_TRUE(type(*typist, "c").ok());
  const auto sent = keys();
  ASSERT_EQ(sent.others.size(), 3u);
  EXPECT_EQ(sent.others[0].rfind("CreateSession", 0), 0u);
  EXPECT_EQ(sent.text, "c");
  EXPECT_FALSE(typist->lost());
}

TEST_F(PortalTypistTest, AVersionTwoPortalKeepsThePermissionForTheNextRun) {
  startPortal(2);
  {
    auto first = connect();
    ASSERT_TRUE(first);
    ASSERT_TRUE(type(*first, "x").ok());
    EXPECT_THAT(keys().others, ElementsAre("CreateSession session_handle_token=skribel1",
                                           "SelectDevices persist_mode=2 types=1", "Start \"\""));
  }
  EXPECT_EQ(testing::readFile(scratch_ / "token"), "token-1");
  struct stat info {};
  ASSERT_EQ(stat((scratch_ / "token").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = connect();
  ASSERT_TRUE(second);
  ASSERT_TRUE(type(*second, "y").ok());
  const auto sent = keys();
  // The first run's session ended with it.
  EXPECT_THAT(sent.others, ElementsAre("Close", "CreateSession session_handle_token=skribel1",
                                       "SelectDevices persist_mode=2 restore_token=token-1 types=1",
                                       "Start \"\""));
  EXPECT_EQ(sent.text, "y");
  EXPECT_EQ(testing::readFile(scratch_ / "token"), "token-2");  // a token serves once
}

TEST_F(PortalTypistTest, WithoutAPortalConnectingSaysWhatIsMissing) {
  const auto typist = PortalTypist::connect({std::chrono::seconds(1), {}, {}});
  ASSERT_FALSE(typist.ok());
  EXPECT_EQ(
      typist.error().message().rfind(
          "the desktop portal offers no remote desktop (org.freedesktop.portal.RemoteDesktop)", 0),
      0u)
      << typist.error().message();
}

}  // namespace
}  // namespace skribel
