// Typing through the desktop portal of a real desktop, end to end: the real compositor and
// portals from Debian (GNOME: mutter with xdg-desktop-portal-gnome; KDE Plasma: KWin with
// xdg-desktop-portal-kde), started once for the program; a real client holding the focus that
// reads keys as an application does, a native Wayland one or an X one under the session's
// XWayland; and the injector as the program uses it, choosing its way from the environment.
// GNOME's consent dialog is answered through its accessibility tree, as a person with a
// screen reader would; KDE's portal asks nothing of programs that are not sandboxed. On GNOME,
// the tests that type give the seat the keyboard a machine has (GnomeSeatKeyboard; this one has
// no input device), and one test shows what happens without it; a phone's events also come
// through the application's HTTP routes while the dialog is open, and a monitor of the session
// bus shows what the program asked of the portal.
//
// PortalFaults make faults of the desktop in the middle of a phone's text, sent through the
// application's HTTP routes: the portal's backend killed, the portal paused (SIGSTOP). CTest runs
// them on a desktop of their own.
//
// Built twice: with SKRIBEL_DESKTOP_GNOME for GNOME, without it for KDE.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json_writer.h"
#include "core/text_format.h"
#include "harness/log_capture.h"
#include "harness/missing_component.h"
#include "harness/running_program.h"
#include "harness/sample_texts.h"
#include "harness/scoped_environment.h"
#include "harness/scratch_dir.h"
#include "harness/served_companion.h"
#include "harness/wayland/wayland_recorder_client.h"
#include "harness/x11/key_recorder_client.h"
#include "input/linux_injector.h"
#ifdef SKRIBEL_DESKTOP_GNOME
#include "harness/portal/portal_call_monitor.h"
#include "harness/portal/portal_consent_answerer.h"
#include "harness/portal/portal_gnome_seat_keyboard.h"
#include "harness/portal/portal_gnome_session.h"
#else
#include "harness/portal/portal_kde_session.h"
#endif

namespace skribel {
namespace {

#ifdef SKRIBEL_DESKTOP_GNOME
using Session = testing::GnomeSession;
constexpr char kBackend[] = "org.freedesktop.impl.portal.desktop.gnome";
#else
using Session = testing::KdeSession;
constexpr char kBackend[] = "org.freedesktop.impl.portal.desktop.kde";
#endif

enum class Client { Wayland, X };
enum class Consent { Allow, Refuse };

// The focused client of a test: a window of its own, focused as it maps.
class FocusedClient {
 public:
  FocusedClient(Client client, const testing::DesktopSession& session) {
    if (client == Client::Wayland) {
      wayland_.emplace(session.waylandSocket());
    } else {
      x_.emplace(session.xDisplay());  // the test's XAUTHORITY is the session's
    }
  }
  // What the client read, once as much as `expected` came: the portals return before the
  // compositor has handed the keys on.
  std::string receive(const std::string& expected) {
    await([&] { return read_.size() >= expected.size(); });
    return taken();
  }
  // Returns once at least `atLeast` characters came, taking none of them.
  void awaitAtLeast(std::size_t atLeast) {
    await([&] { return read_.size() >= atLeast; });
  }
  // What the client read up to `end`, once `end` came, without it; nullopt when it did not
  // come. Keys keep their order through the desktop: nothing sent before `end` comes after it.
  std::optional<std::string> receiveBefore(const std::string& end) {
    await([&] { return read_.ends_with(end); });
    std::string text = taken();
    if (!text.ends_with(end)) return std::nullopt;
    text.resize(text.size() - end.size());
    return text;
  }

 private:
  // Reads keys as they come until `done` holds for the text read; also returns when the
  // client goes quiet for long, leaving the test to show what came.
  void await(const std::function<bool()>& done) {
    std::string before = read_;
    const auto typed = [&](const std::vector<testing::RecordedKey>& keys) {
      read_ = before + testing::RecorderProcess::textOf(keys);
      return done();
    };
    try {
      read_ = before + testing::RecorderProcess::textOf(wayland_ ? wayland_->takeUntil(typed)
                                                                 : x_->takeUntil(typed));
    } catch (const std::runtime_error&) {
    }
  }
  std::string taken() {
    std::string text;
    text.swap(read_);
    return text;
  }

  std::string read_;
  std::optional<testing::WaylandKeyRecorder> wayland_;
  std::optional<testing::KeyRecorder> x_;
};

// The desktop of the program, started once before its first test and ended after its last.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    environment_ = std::make_unique<testing::ScopedEnvironment>(std::initializer_list<const char*>{
        "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
        "XDG_CURRENT_DESKTOP", "XDG_STATE_HOME"});
    try {
      session = std::make_unique<Session>();
    } catch (const testing::DesktopUnavailable& unavailable) {
      unavailable_ = unavailable.what();
    }
  }
  void TearDown() override {
    injector.reset();
#ifdef SKRIBEL_DESKTOP_GNOME
    keyboard.reset();
#endif
    session.reset();
    environment_.reset();
  }

  std::unique_ptr<Session> session;
  std::string unavailable_;
#ifdef SKRIBEL_DESKTOP_GNOME
  std::unique_ptr<testing::GnomeSeatKeyboard> keyboard;  // of the tests that type
#endif
  // Of the tests that type and share one, allowed while the seat has its keyboard: its portal
  // session's own keys would keep a keyboard on the seat.
  std::unique_ptr<LinuxInjector> injector;

 private:
  std::unique_ptr<testing::ScopedEnvironment> environment_;
};
Desktop* const desktop = static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop));

class PortalDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = desktop->session.get();
    if (session_ == nullptr) {
      SKRIBEL_MISSING_COMPONENT("no real desktop session here: " << desktop->unavailable_);
    }
    for (const auto& entry : session_->clientEnvironment()) {
      const auto equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      if (name == "WAYLAND_DISPLAY" || name == "DISPLAY" || name == "XAUTHORITY" ||
          name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_CURRENT_DESKTOP") {
        setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    // No permission kept from an earlier run.
    setenv("XDG_STATE_HOME", session_->runtimeDirectory().c_str(), 1);
  }

  // Through the injector of the run, which the user allowed at its first event, an empty
  // text (the session starts before anything is typed).
  Result<void> send(const std::function<Result<void>(LinuxInjector&)>& event) {
    if (!desktop->injector) {
      desktop->injector = std::make_unique<LinuxInjector>(options());
      const auto allowed = answered(*desktop->injector, Consent::Allow,
                                    [](LinuxInjector& i) { return i.injectText(""); });
      if (!allowed.ok()) return allowed;
    }
    return event(*desktop->injector);
  }

  // A test that goes wrong waits for the dialog no longer than the answerer looks for it.
  static LinuxInjector::Options options() {
    LinuxInjector::Options options;
    options.permissionWait = std::chrono::seconds(40);
    return options;
  }

  // Sends the event while the user answers the desktop's question, if it asks one.
  Result<void> answered(LinuxInjector& injector, Consent answer,
                        const std::function<Result<void>(LinuxInjector&)>& event) {
#ifdef SKRIBEL_DESKTOP_GNOME
    testing::ConsentAnswerer answerer(session_->busAddress(),
                                      answer == Consent::Allow
                                          ? testing::ConsentAnswerer::Answer::Allow
                                          : testing::ConsentAnswerer::Answer::Refuse);
    auto result = event(injector);
    const std::string failure = answerer.finish();
    EXPECT_EQ(failure, "");
    return result;
#else
    (void)answer;
    return event(injector);
#endif
  }

#ifdef SKRIBEL_DESKTOP_GNOME
  // Gives the seat the keyboard of the tests that type, kept for those that follow.
  void plugKeyboard() {
    if (desktop->keyboard) return;
    desktop->injector.reset();
    try {
      desktop->keyboard = std::make_unique<testing::GnomeSeatKeyboard>(*session_);
    } catch (const std::runtime_error& error) {
      FAIL() << error.what() << "\n" << session_->logTail();
    }
  }
#endif

  Session* session_ = nullptr;
};

// The tests that type, on a seat with a keyboard.
class PortalTyping : public PortalDesktop {
 protected:
  void SetUp() override {
    PortalDesktop::SetUp();
#ifdef SKRIBEL_DESKTOP_GNOME
    if (!IsSkipped()) plugKeyboard();
#endif
  }
};

std::string clientName(Client client) { return client == Client::Wayland ? "Wayland" : "X"; }

class PortalClients : public PortalTyping, public ::testing::WithParamInterface<Client> {};

TEST_P(PortalClients, EventsArriveExactlyAndInOrder) {
  FocusedClient client(GetParam(), *session_);
  const std::string thousand = testing::thousandAsciiCharacters();
  const std::string first = "Hello, World! ~{}";
  const std::vector<std::function<Result<void>(LinuxInjector&)>> events = {
      [&](LinuxInjector& i) { return i.injectText(first); },
      [](LinuxInjector& i) { return i.injectNewline(); },
      [](LinuxInjector& i) { return i.injectBackspace(); },
      [&](LinuxInjector& i) { return i.injectText(thousand); },
  };
  for (const auto& event : events) {
    const auto sent = send(event);
    ASSERT_TRUE(sent.ok()) << sent.error().message() << "\n" << session_->logTail();
  }
  const std::string expected = first + "\r\b" + thousand;
  EXPECT_EQ(client.receive(expected), expected) << session_->logTail();
}

struct Refusal {
  std::string name;
  std::string text;
  std::vector<std::string> lacking;  // named in the error
};
std::ostream& operator<<(std::ostream& out, const Refusal& refusal) { return out << refusal.name; }

class PortalRefusals : public PortalTyping,
                       public ::testing::WithParamInterface<std::tuple<Client, Refusal>> {};

TEST_P(PortalRefusals, TextsWithCharactersTheLayoutLacksAreRefusedWhole) {
  const Client which = std::get<0>(GetParam());
  const Refusal& refusal = std::get<1>(GetParam());
  FocusedClient client(which, *session_);
  const auto sent = send([&](LinuxInjector& i) { return i.injectText(refusal.text); });
  ASSERT_FALSE(sent.ok());
  const std::string& message = sent.error().message();
  EXPECT_EQ(message.rfind("failed to type: cannot type on this desktop, its keyboard layout has "
                          "no usable key for: ",
                          0),
            0u)
      << message;
  for (const auto& name : refusal.lacking) {
    EXPECT_NE(message.find(name), std::string::npos) << name << " not named in " << message;
  }
  EXPECT_FALSE(desktop->injector->failsWaitingEvents(sent.error()));
  // Keys keep their order through the desktop: what comes after arrives alone.
  ASSERT_TRUE(send([](LinuxInjector& i) { return i.injectText("."); }).ok());
  EXPECT_EQ(client.receive("."), ".") << session_->logTail();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortalRefusals,
    ::testing::Combine(
        ::testing::Values(Client::Wayland, Client::X),
        // The euro sign sits on a key of its own (evdev 435) that X clients cannot receive,
        // and the session has XWayland.
        ::testing::Values(Refusal{"Accents_Euro_Emoji",
                                  "héllo wörld €😀",
                                  {"é (U+00E9)", "ö (U+00F6)", "€ (U+20AC)", "😀 (U+1F600)"}},
                          Refusal{"Cjk", "中文输入法测试", {"中 (U+4E2D)", "试 (U+8BD5)"}},
                          Refusal{"AThousandWithAFewLacking",
                                  testing::thousandCharacters(),
                                  {"é (U+00E9)", "ñ (U+00F1)"}})),
    [](const auto& info) {
      return clientName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Clients, PortalClients, ::testing::Values(Client::Wayland, Client::X),
                         [](const auto& info) { return clientName(info.param); });

// Faults of the desktop in the middle of a phone's text, through the real HTTP server and /text
// route, typed by an injector of their own that waits a second for a key's answer: the text
// stops at once, the phone hears how much of it was typed, which is what the client read, and
// the next event types in a new session, asking again where the desktop asks.
class PortalFaults : public PortalTyping {
 protected:
  void SetUp() override {
    PortalTyping::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);  // no permission kept
    client_.emplace(Client::Wayland, *session_);
    LinuxInjector::Options waits = options();
    waits.keyAnswerWait = std::chrono::seconds(1);
    served_ = std::make_unique<testing::ServedCompanion>(std::make_shared<LinuxInjector>(waits));
    phone_ = served_->t.pair("pixel-8")->SessionToken;
    EXPECT_EQ(typeInANewSession("ready"), "") << session_->logTail();
  }

  // A text that opens a session, the user allowing it where the desktop asks; typed whole.
  // Gives what the client read before it, the end of an earlier text if any came; nullopt when
  // the text did not come.
  std::optional<std::string> typeInANewSession(const std::string& text) {
#ifdef SKRIBEL_DESKTOP_GNOME
    testing::ConsentAnswerer answerer(session_->busAddress(),
                                      testing::ConsentAnswerer::Answer::Allow);
#endif
    const auto reply = served_->type(phone_, testing::textBody(text));
#ifdef SKRIBEL_DESKTOP_GNOME
    EXPECT_EQ(answerer.finish(), "");
#endif
    EXPECT_EQ(reply.body, "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n")
        << session_->logTail();
    return client_->receiveBefore(text);
  }

  struct Stopped {
    std::size_t typed = 0, unconfirmed = 0;
  };

  // What the client read of a stopped text, up to the next text, which types in a new session:
  // a start of the text, as long as the part the answer said was typed, or longer by at most
  // the part it was unsure of.
  void expectTheStartAndThenANewSession(const Stopped& stopped) {
    const std::optional<std::string> before = typeInANewSession("next");
    ASSERT_TRUE(before) << "the next text did not come\n" << session_->logTail();
    const std::string& read = *before;
    EXPECT_EQ(read, kText.substr(0, read.size())) << "only a start of the text";
    EXPECT_GE(read.size(), stopped.typed) << read;
    EXPECT_LE(read.size(), stopped.typed + stopped.unconfirmed) << read;
  }
  // Sends a long text, makes `fault` once part of it arrived, and checks the answer: a failure
  // saying how many characters were typed and which one it stopped before, for `cause`.
  Stopped typeThrough(const std::function<void()>& fault, const std::string& cause) {
    Stopped stopped;
    auto sending = served_->sendType(phone_, testing::textBody(kText));
    client_->awaitAtLeast(100);
    fault();
    const auto reply = sending.receive();
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    if (!reply.ok()) return stopped;
    EXPECT_EQ(reply->status, 500) << reply->body;
    std::smatch found;
    const std::regex counts(R"("typed":([0-9]+),"unconfirmed":([0-9]+))");
    EXPECT_TRUE(std::regex_search(reply->body, found, counts)) << reply->body;
    if (found.empty()) return stopped;
    stopped.typed = std::stoul(found[1]);
    stopped.unconfirmed = std::stoul(found[2]);
    EXPECT_LT(stopped.typed, kText.size());
    if (stopped.typed >= kText.size()) return stopped;
    std::string detail =
        format("failed to type: typed %d of %d characters", stopped.typed, kText.size());
    if (stopped.unconfirmed > 0) {
      detail += format(" (perhaps %d)", stopped.typed + stopped.unconfirmed);
    }
    detail += "; stopped before '" + kText.substr(stopped.typed, 1) + "': " + cause;
    EXPECT_EQ(reply->body,
              toJson({{"detail", detail},
                      {"error", "Input injection failed"},
                      {"status", "error"},
                      {"typed", static_cast<std::int64_t>(stopped.typed)},
                      {"unconfirmed", static_cast<std::int64_t>(stopped.unconfirmed)}}) +
                  "\n");
    return stopped;
  }

  // Whether the portal's backend offers its remote desktop again after it died, started anew
  // by the bus for this call if nobody asked for it before. A new backend takes its name on
  // the bus before it offers its interfaces, and a request that comes in between fails in the
  // portal ("No such interface"): a person's next event comes later than that.
  bool backendOffersRemoteDesktop() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const testing::ProgramRun introspected =
          testing::runProgram({{"busctl", "--address=" + session_->busAddress(), "introspect",
                                kBackend, "/org/freedesktop/portal/desktop"}});
      if (introspected.standardOutput.find("org.freedesktop.impl.portal.RemoteDesktop") !=
          std::string::npos) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Without capital letters: mutter 43 keeps Shift held for good when the backend that typed
  // a capital letter dies in the middle of it (see README), which would spoil the next tests.
  const std::string kText = [] {
    std::string text;
    while (text.size() < 1000) text += "the quick brown fox jumps over the lazy dog 0123456789 ";
    return text.substr(0, 1000);
  }();
  testing::ScratchDir state_;
  std::optional<FocusedClient> client_;
  std::unique_ptr<testing::ServedCompanion> served_;
  std::string phone_;
};

TEST_F(PortalFaults, TheBackendKilledStopsTheTextAndTheNextEventTypesInANewSession) {
  const pid_t backend = session_->ownerOf(kBackend);
  ASSERT_GT(backend, 0) << kBackend << " runs no process";
  const auto stopped =
      typeThrough([&] { kill(backend, SIGKILL); }, std::string(kBackend) + " left the session bus");
  // The portal answers a key once it has queued it for its backend: those the backend had
  // not handed on as it died may or may not have been typed.
  ASSERT_TRUE(backendOffersRemoteDesktop()) << session_->logTail();
  expectTheStartAndThenANewSession(stopped);
}

// The portal stops answering: the text stops at the key that waits a second for its answer;
// once the portal resumes, that key may still be typed, and then the next event, in a new
// session, nothing more of the old text.
TEST_F(PortalFaults, ThePortalPausedStopsTheTextAtTheKeyThatWaitsTooLong) {
  const pid_t portal = session_->ownerOf("org.freedesktop.portal.Desktop");
  ASSERT_GT(portal, 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{portal};
  const auto stopped =
      typeThrough([&] { kill(portal, SIGSTOP); },
                  "the remote desktop portal did not answer a key within 1 seconds");
  // The portal paused at a press or at a release; the press in doubt may have gone on before.
  EXPECT_LE(stopped.unconfirmed, 1u);
  kill(portal, SIGCONT);
  expectTheStartAndThenANewSession(stopped);
}

#ifdef SKRIBEL_DESKTOP_GNOME
// A seat as a headless mutter has it on a machine without input devices: no keyboard, and no
// remote desktop session whose keys would give it one.
class PortalWithoutAKeyboard : public PortalDesktop {
 protected:
  void SetUp() override {
    PortalDesktop::SetUp();
    if (IsSkipped()) return;
    desktop->injector.reset();
    desktop->keyboard.reset();
    ASSERT_FALSE(testing::GnomeSeatKeyboard::seatHasKeyboard(session_->waylandSocket(), false,
                                                             std::chrono::seconds(10)));
  }
};

// Allowed in the dialog, yet with no keyboard on the seat nothing would reach any client: the
// event fails instead of being reported typed, and the session is kept (no second question).
TEST_F(PortalWithoutAKeyboard, AllowedButWithoutAKeyboardOnTheSeatNothingIsReportedTyped) {
  LinuxInjector injector(options());
  const auto hello = [](LinuxInjector& i) { return i.injectText("hello"); };
  for (int event = 0; event < 2; ++event) {
    const auto sent = event == 0 ? answered(injector, Consent::Allow, hello) : hello(injector);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message(),
              "failed to type: cannot tell which characters the desktop can type: the Wayland "
              "compositor gives its clients no keyboard");
    EXPECT_FALSE(injector.failsWaitingEvents(sent.error()));
  }
}

TEST_F(PortalDesktop, ARefusalOfTheUserFailsTheEventAsOneThatFailsTheWaitingOnes) {
  LinuxInjector injector(options());
  const auto refused =
      answered(injector, Consent::Refuse, [](LinuxInjector& i) { return i.injectText("no"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "failed to type: the user did not allow typing through the remote desktop portal");
  EXPECT_TRUE(injector.failsWaitingEvents(refused.error()));
}

const char kRefused[] =
    "failed to type: the user did not allow typing through the remote desktop portal";
// What the program asks the portal for one question of the desktop, and for two.
const std::vector<std::string> kOneQuestion = {"CreateSession", "SelectDevices", "Start"};
const std::vector<std::string> kTwoQuestions = {"CreateSession", "SelectDevices", "Start",
                                                "CreateSession", "SelectDevices", "Start"};

// A phone's events through the real HTTP server and /text route, typed by an injector of their
// own that the desktop has not been asked about: its state directory keeps no permission.
class EventsWaitingForConsent : public PortalDesktop {
 protected:
  void SetUp() override {
    PortalDesktop::SetUp();
    if (IsSkipped()) return;
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    dialog_ = std::make_unique<testing::ConsentDialog>(session_->busAddress());
    calls_ = std::make_unique<testing::RemoteDesktopCalls>(session_->busAddress());
  }

  // Serves the routes with the desktop's answer awaited for `answerTimeout`, then sends a first
  // event, which asks, and two more while the dialog is open. Their answers wait.
  std::vector<testing::HttpClient> sendWhileTheDialogIsOpen(
      std::chrono::milliseconds answerTimeout) {
    LinuxInjector::Options waits;
    waits.permissionWait = answerTimeout;
    served_ = std::make_unique<testing::ServedCompanion>(std::make_shared<LinuxInjector>(waits));
    phone_ = served_->t.pair("pixel-8")->SessionToken;

    std::vector<testing::HttpClient> waiting;
    sendInTurn(waiting, "secret one");
    EXPECT_EQ(dialog_->awaitShown(), "");
    sendInTurn(waiting, "secret two");
    sendInTurn(waiting, "secret three");
    return waiting;
  }

  // Sends an event once the ones before it have been handed to typing: events on connections of
  // their own that are in flight together come in either order.
  void sendInTurn(std::vector<testing::HttpClient>& waiting, const std::string& text) {
    waiting.push_back(served_->sendTypeInTurn(phone_, testing::textBody(text)));
  }

  testing::HttpClient send(const std::string& text) {
    return served_->sendType(phone_, testing::textBody(text));
  }

  // Each event's answer: a failure with `detail`.
  void expectFailed(std::vector<testing::HttpClient>& events, const std::string& detail) {
    for (auto& client : events) {
      const auto reply = client.receive();
      ASSERT_TRUE(reply.ok()) << reply.error().message();
      EXPECT_EQ(reply->status, 500);
      EXPECT_EQ(reply->body, "{\"detail\":\"" + detail +
                                 "\",\"error\":\"Input injection failed\",\"status\":\"error\"}\n");
    }
  }

  // Once the waiting events have failed: the dialog went, the desktop was asked once for all
  // of them, and the next event asks anew (refused here).
  void expectTheNextEventToAskAgain() {
    EXPECT_EQ(dialog_->awaitGone(), "");
    EXPECT_EQ(calls_->members(), kOneQuestion);
    std::vector<testing::HttpClient> next;
    next.push_back(send("secret four"));
    ASSERT_EQ(dialog_->awaitShown(), "");
    ASSERT_EQ(dialog_->answer(testing::ConsentDialog::Answer::Refuse), "");
    expectFailed(next, kRefused);
    EXPECT_EQ(calls_->members(), kTwoQuestions);
  }

  std::vector<std::string> linesStarting(const std::string& start) {
    std::vector<std::string> lines;
    for (const auto& message : log_.messages()) {
      if (message.rfind(start, 0) == 0) lines.push_back(message);
    }
    return lines;
  }

  testing::LogCapture log_;
  testing::ScratchDir state_;
  std::unique_ptr<testing::ConsentDialog> dialog_;
  std::unique_ptr<testing::RemoteDesktopCalls> calls_;
  std::unique_ptr<testing::ServedCompanion> served_;
  std::string phone_;
};

// Events that come while the desktop asks wait for the answer; a refusal fails each of them with
// it, untyped (no key was sent) and without asking again.
TEST_F(EventsWaitingForConsent, ARefusalFailsEveryWaitingEventUntypedAndTheNextEventAsksAgain) {
  auto waiting = sendWhileTheDialogIsOpen(std::chrono::seconds(40));
  ASSERT_EQ(dialog_->answer(testing::ConsentDialog::Answer::Refuse), "");
  expectFailed(waiting, kRefused);
  expectTheNextEventToAskAgain();

  // The way of typing is logged once; each refusal in words, without what was sent.
  EXPECT_EQ(linesStarting("Typing through the remote desktop of the desktop portal (desktop "
                          "\"GNOME\")")
                .size(),
            1u);
  EXPECT_EQ(linesStarting(std::string("Failed to inject input: ") + kRefused).size(), 4u);
  for (const auto& message : log_.messages()) {
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

// Once the user allows, the events that waited are typed in the order they came, each whole,
// into the client that had the focus before the dialog showed.
TEST_F(EventsWaitingForConsent, OnceAllowedTheWaitingEventsAreTypedInArrivalOrder) {
  ASSERT_NO_FATAL_FAILURE(plugKeyboard());
  FocusedClient client(Client::Wayland, *session_);
  auto waiting = sendWhileTheDialogIsOpen(std::chrono::seconds(40));
  ASSERT_EQ(dialog_->answer(testing::ConsentDialog::Answer::Allow), "");
  for (auto& event : waiting) {
    const auto reply = event.receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n");
  }
  const std::string expected = "secret onesecret twosecret three";
  EXPECT_EQ(client.receive(expected), expected) << session_->logTail();
  std::vector<std::string> asked = kOneQuestion;
  asked.insert(asked.end(), 2 * expected.size(), "NotifyKeyboardKeysym");
  EXPECT_EQ(calls_->members(), asked) << "asked once, then a press and a release for each key";
}

// A dialog left open fails the event that asked, and the ones behind it without asking again,
// once the answer timeout has passed; the dialog goes with it.
TEST_F(EventsWaitingForConsent, AnUnansweredDialogFailsEveryWaitingEventAfterTheTimeoutAndCloses) {
  auto waiting = sendWhileTheDialogIsOpen(std::chrono::seconds(2));
  expectFailed(waiting,
               "failed to type: the desktop did not answer the request to type within 2 seconds");
  expectTheNextEventToAskAgain();
}
#endif

}  // namespace
}  // namespace skribel
