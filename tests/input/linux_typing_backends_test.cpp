// Which way to type the program picks, from the session it finds: real parts for every row
// (Xvfb, a headless sway, a compositor that offers no virtual keyboard, a private session bus
// with or without the stand-in portal).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "core/logger.h"
#include "harness/missing_component.h"
#include "harness/portal/portal_fixture.h"
#include "harness/scratch_dir.h"
#include "harness/wayland/sway_server.h"
#include "harness/wayland/wayland_bare_compositor.h"
#include "harness/x11/xvfb_server.h"
#include "input/linux_injector.h"

namespace skribel {
namespace {

enum class Compositor { None, Sway, Bare };

struct Session {
  std::string name;
  Compositor compositor;
  bool x11;
  bool portal;
  std::string announcement;  // with %s for the X display; empty when typing fails
  std::string errorStart, errorEnd;
};
std::ostream& operator<<(std::ostream& out, const Session& session) { return out << session.name; }

class TypingBackends : public testing::PortalFixture,
                       public ::testing::WithParamInterface<Session> {
 protected:
  void SetUp() override {
    PortalFixture::SetUp();
    setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
    const int fd = open((scratch_ / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Logger::instance().setOutput(fd, true);
  }
  void TearDown() override { Logger::instance().setOutput(2); }

  std::string log() const {
    Logger::instance().flush(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return testing::readFile(scratch_ / "log");
  }

  testing::ScopedEnvironment more_{"WAYLAND_DISPLAY", "DISPLAY", "XDG_STATE_HOME",
                                   "XDG_CURRENT_DESKTOP"};
  testing::ScratchDir scratch_;
};

TEST_P(TypingBackends, PicksTheWayThatServesOrSaysWhatIsMissing) {
  const Session& session = GetParam();
  std::optional<testing::SwayServer> sway;
  std::optional<testing::BareCompositor> bare;
  std::optional<testing::XvfbServer> xvfb;
  if (session.compositor == Compositor::Sway) {
    try {
      sway.emplace();
    } catch (const testing::SwayUnavailable& unavailable) {
      SKRIBEL_MISSING_COMPONENT("no headless sway here: " << unavailable.what());
    }
    setenv("WAYLAND_DISPLAY", sway->socket().c_str(), 1);
  } else if (session.compositor == Compositor::Bare) {
    bare.emplace(scratch_.path());
    setenv("WAYLAND_DISPLAY", bare->socket().c_str(), 1);
  }
  if (session.x11) {
    xvfb.emplace();
    setenv("DISPLAY", xvfb->display().c_str(), 1);
  }
  if (session.portal) startPortal(1);

  LinuxInjector injector;
  const auto first = injector.injectNewline();
  const auto second = injector.injectNewline();
  if (session.announcement.empty()) {
    ASSERT_FALSE(first.ok());
    const std::string& message = first.error().message();
    EXPECT_EQ(message.rfind(session.errorStart, 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(session.errorEnd)) << message;
    EXPECT_EQ(log(), "");  // the failure is the caller's to log
    return;
  }
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();
  std::string expected = session.announcement;
  if (const auto at = expected.find("%s"); at != std::string::npos) {
    expected.replace(at, 2, "\"" + xvfb->display() + "\"");
  }
  // Once, whatever the number of events; the timestamp is 20 characters.
  const std::string logged = log();
  ASSERT_GT(logged.size(), 20u);
  EXPECT_EQ(logged.substr(20), expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, TypingBackends,
    ::testing::Values(
        Session{"X11Only", Compositor::None, true, false, "Typing through the X display %s", "",
                ""},
        Session{"WaylandWithAVirtualKeyboard", Compositor::Sway, true, true,
                "Typing through the Wayland virtual keyboard of the compositor", "", ""},
        Session{"WaylandWithThePortal", Compositor::Bare, true, true,
                "Typing through the remote desktop of the desktop portal; the desktop may ask once "
                "whether this program may type, and texts with characters its keyboard layout "
                "lacks are refused",
                "", ""},
        Session{"WaylandWithXWaylandOnly", Compositor::Bare, true, false,
                "Typing through the X display %s (XWayland): only X11 windows receive the keys", "",
                ""},
        Session{"Nothing", Compositor::None, false, true, "",
                "failed to type: found no way to type: no Wayland session (WAYLAND_DISPLAY is "
                "not set); no X display (DISPLAY is not set)",
                ""},
        Session{"WaylandWithNothingThatServes", Compositor::Bare, false, false, "",
                "failed to type: found no way to type: the Wayland compositor offers no virtual "
                "keyboard (zwp_virtual_keyboard_manager_v1); the desktop portal offers no remote "
                "desktop (org.freedesktop.portal.RemoteDesktop): ",
                "; no X display (DISPLAY is not set)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace skribel
