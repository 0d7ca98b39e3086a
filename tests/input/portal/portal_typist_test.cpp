// The desktop portal backend against a stand-in portal on a private session bus: what it asks
// the desktop, in which order and with which options, the keys it sends, how it takes a
// refusal, a closed session and a kept permission, the texts it refuses because the desktop's
// keyboard layout (US here) lacks some of their characters, and the faults in the middle of a
// text that only a stand-in can make at will: a key refused, a key answered late, the session
// closed or the backend gone between two keys or while one is in flight.

#include "input/portal/portal_typist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "core/text_format.h"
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
         [this](std::chrono::milliseconds) { return Result<std::string>(keymap_); }, kKeyTimeout});
    EXPECT_TRUE(typist.ok()) << (typist.ok() ? "" : typist.error().message());
    return typist.ok() ? std::move(*typist) : nullptr;
  }
  Result<void> type(PortalTypist& typist, const std::string& text) {
    return typist.type(strokesForText(text));
  }

  static constexpr std::chrono::milliseconds kKeyTimeout{300};
  testing::ScopedEnvironment display_{"DISPLAY"};
  testing::ScratchDir scratch_;
  std::string keymap_ = testing::usKeymapText();  // the seat's
};

const std::vector<std::string> kNewSession = {"CreateSession session_handle_token=skribel5",
                                              "SelectDevices types=1", "Start \"\""};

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
  int count;            // of the characters lacking, as the log counts them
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
  EXPECT_EQ(refused.error().loggable(),
            "cannot type on this desktop, its keyboard layout has no usable key for: [withheld]; "
            "nothing of the text was typed");
  const auto sent = keys();
  EXPECT_EQ(sent.text, "");
  EXPECT_TRUE(sent.others.empty());  // nor asked

  // Logged once a run, counted, never named: they are characters a person typed.
  EXPECT_FALSE(type(*typist, GetParam().text).ok());
  const auto lines = log.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      format("texts with them are refused: [withheld: %d characters]", GetParam().count)))
      << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortalRefusals,
    ::testing::Values(
        // The euro sign has a key of its own in the evdev keymaps.
        Refused{"Accents_Euro_Emoji", "héllo wörld €😀", "é (U+00E9), ö (U+00F6), 😀 (U+1F600)", 3},
        Refused{"Cjk", "中文输入 ok", "中 (U+4E2D), 文 (U+6587), 输 (U+8F93), 入 (U+5165)", 4},
        Refused{"OneLackingInAThousand", testing::thousandCharacters(),
                "é (U+00E9), ä (U+00E4), ö (U+00F6), ü (U+00FC), ß (U+00DF), ñ (U+00F1), "
                "😀 (U+1F600)",
                7}),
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
  EXPECT_EQ(sent.others, kNewSession);
  EXPECT_EQ(sent.text, "yes");
}

// What shows between two events that the desktop's side of the session is gone: the next
// event types in a new session, asking again, instead of into the dead one. What shows nothing
// of the kind keeps the session: a new one would ask the user again for nothing.
struct Loss {
  std::string name;
  std::function<void(PortalTypistTest&)> make;
  std::vector<std::string> closing;  // what the typist says to the portal of the old session
  std::string logged;                // why a new session; empty: the session is kept
};
std::ostream& operator<<(std::ostream& out, const Loss& loss) { return out << loss.name; }

class PortalLosses : public PortalTypistTest, public ::testing::WithParamInterface<Loss> {
 public:
  static void close(PortalTypistTest& test) {
    static_cast<PortalLosses&>(test).tellPortal("close");
  }
  static void leave(PortalTypistTest& test) {
    static_cast<PortalLosses&>(test).tellPortal("leave");
  }
  static void otherLeaves(PortalTypistTest& test) {
    static_cast<PortalLosses&>(test).tellPortal("other-leaves");
  }
  static void changeKeymap(PortalTypistTest& test) {
    static_cast<PortalLosses&>(test).keymap_ = testing::keymapText("us,de");
  }
};

TEST_P(PortalLosses, TheNextEventTypesInANewSessionOnlyAfterALoss) {
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  ASSERT_TRUE(type(*typist, "a").ok());
  keys();
  testing::LogCapture log;
  GetParam().make(*this);

  ASSERT_TRUE(type(*typist, "b").ok());
  const auto sent = keys();
  EXPECT_EQ(sent.text, "b");
  EXPECT_FALSE(typist->lost());
  if (GetParam().logged.empty()) {
    EXPECT_TRUE(sent.others.empty());
    EXPECT_TRUE(log.messages().empty());
    return;
  }
  std::vector<std::string> asked = GetParam().closing;
  asked.insert(asked.end(), kNewSession.begin(), kNewSession.end());
  EXPECT_EQ(sent.others, asked);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Opening a new remote desktop session: " + GetParam().logged});
}

INSTANTIATE_TEST_SUITE_P(
    Losses, PortalLosses,
    ::testing::Values(
        Loss{"SessionClosed",
             PortalLosses::close,
             {},
             "the desktop closed the remote desktop session; the next event asks again"},
        Loss{"BackendLeftTheBus",
             PortalLosses::leave,
             {"Close"},
             "org.freedesktop.impl.portal.desktop.standin left the session bus"},
        Loss{"SeatKeymapChanged",
             PortalLosses::changeKeymap,
             {"Close"},
             "the seat's keyboard changed"},
        // The GTK backend beside GNOME's, say.
        Loss{"ABackendThatServesNoRemoteDesktopLeftTheBus", PortalLosses::otherLeaves, {}, ""}),
    [](const auto& info) { return info.param.name; });

// A fault in the middle of "abc", whose key calls are a press and a release for each
// character (the 3rd is the press of b): the text stops at once, no further key of it goes,
// and the error says how far it got; the next event types in a new session, and an answer
// that comes late for the old one changes nothing of it.
struct Fault {
  std::string name;
  std::string command;
  std::string error;
  Progress progress;
  std::string sent;                  // what the keys the portal got type
  std::vector<std::string> closing;  // what the typist says to the portal of the old session
};
std::ostream& operator<<(std::ostream& out, const Fault& fault) { return out << fault.name; }

class PortalFaults : public PortalTypistTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(PortalFaults, StopTheTextAtOnceAndSayHowFarItGot) {
  const Fault& fault = GetParam();
  startPortal(1);
  auto typist = connect();
  ASSERT_TRUE(typist);
  ASSERT_TRUE(type(*typist, "").ok());  // the session starts
  keys();

  tellPortal(fault.command);
  const auto stopped = type(*typist, "abc");
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), fault.error);
  EXPECT_EQ(stopped.error().progress(), fault.progress);
  const auto sent = keys();
  EXPECT_EQ(sent.text, fault.sent);

  ASSERT_TRUE(type(*typist, "xyz").ok());
  const auto next = keys();
  // The old session's Close goes without waiting for its answer: it may come in either call.
  std::vector<std::string> asked = sent.others;
  asked.insert(asked.end(), next.others.begin(), next.others.end());
  std::vector<std::string> expected = fault.closing;
  expected.insert(expected.end(), kNewSession.begin(), kNewSession.end());
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(next.text, "xyz");
  EXPECT_TRUE(next.paired);
  // The keys in doubt, which the desktop may hold down for the text that stopped, are released,
  // and Shift and AltGr.
  std::vector<long> released;
  for (std::size_t i = fault.progress.done; i < fault.progress.done + fault.progress.unsure; ++i) {
    released.push_back('a' + static_cast<long>(i));
  }
  released.insert(released.end(), {0xffe1, 0xffe2, 0xfe03});
  EXPECT_EQ(next.releasedAlone, released);
  EXPECT_FALSE(typist->lost());
}

const char kClosed[] = "the desktop closed the remote desktop session; the next event asks again";

INSTANTIATE_TEST_SUITE_P(
    Faults, PortalFaults,
    ::testing::Values(
        Fault{"KeyRefused",
              "refuse-key 3",
              "the remote desktop portal refused a key: refused",
              {1, 0},
              "a",
              {"Close"}},
        // Its answer comes with the next event's first key.
        Fault{"KeyAnsweredLate",
              "late-key 3",
              "the remote desktop portal did not answer a key within 300 milliseconds",
              {1, 1},
              "ab",
              {"Close"}},
        Fault{"ClosedBetweenTwoKeys", "close-after-key 2", kClosed, {1, 0}, "a", {}},
        // The last key's answer comes after the session's end: it may not have been typed.
        Fault{"ClosedWhileTheLastKeyWasInFlight", "close-at-key 5", kClosed, {2, 1}, "abc", {}},
        Fault{"BackendGoneWhileAKeyWasInFlight",
              "leave-at-key 3",
              "org.freedesktop.impl.portal.desktop.standin left the session bus",
              {1, 1},
              "ab",
              {"Close"}},
        // Gone between the press of b and its release: b was typed.
        Fault{"BackendGoneBeforeARelease",
              "leave-at-key 4",
              "org.freedesktop.impl.portal.desktop.standin left the session bus",
              {2, 0},
              "ab",
              {"Close"}}),
    [](const auto& info) { return info.param.name; });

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
