#include "harness/portal/portal_fixture.h"

#include <stdlib.h>
#include <xkbcommon/xkbcommon.h>

#include <sstream>

#include "core/utf8.h"
#include "input/process_runner.h"

namespace skribel::testing {

StandInPortal::StandInPortal() {
  const auto daemon = findProgram("dbus-daemon");
  if (!daemon.ok()) {
    ADD_FAILURE() << "dbus-daemon is not installed";
    // address_ stays empty, which SetUp() then fails on.
    return;
  }
  bus_ = std::make_unique<RecorderProcess>(
      std::vector<std::string>{*daemon, "--session", "--nofork", "--nopidfile", "--syslog-only",
                               "--print-address=1"},
      std::vector<std::string>{"PATH=/usr/bin:/bin"});
  // --print-address=1 makes the daemon write its address first on its standard output.
  address_ = bus_->readLine();
}

void StandInPortal::start(unsigned version) {
  portal_ = std::make_unique<RecorderProcess>(
      std::vector<std::string>{SKRIBEL_STAND_IN_PORTAL_PATH, "--version", std::to_string(version)},
      std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
  // On a mismatch the assertion returns from start().
  ASSERT_EQ(portal_->readLine(), "ready");
}

std::vector<std::string> StandInPortal::calls() {
  portal_->send("sync");
  std::vector<std::string> lines;
  for (std::string line; (line = portal_->readLine()) != "ok";) lines.push_back(line);
  return lines;
}

StandInPortal::Keys StandInPortal::keys() {
  Keys result;
  long down = 0;  // the key held, by symbol; no key is NoSymbol
  for (const auto& line : calls()) {
    std::istringstream words(line);
    std::string word;
    long keysym = 0;
    int state = 0;
    if (!(words >> word >> keysym >> state) || word != "key") {
      result.others.push_back(line);
      continue;
    }
    if (state == 1) {
      // A press while another key is down means the earlier one was not released at once.
      if (down != 0) result.paired = false;
      down = keysym;
      // Text comes from presses only: "key 97 1" then "key 97 0" gives "a", with paired still
      // true.
      utf8::append(result.text, xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)));
    } else {
      if (down != keysym) result.paired = false;
      down = 0;
    }
  }
  // A key still down at the end also counts as unpaired.
  result.paired = result.paired && down == 0;
  return result;
}

void StandInPortal::tell(const std::string& command) {
  portal_->send(command);
  EXPECT_EQ(portal_->readLine(), "ok");
}

void PortalFixture::SetUp() {
  ASSERT_FALSE(portal_.busAddress().empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", portal_.busAddress().c_str(), 1);
}

}  // namespace skribel::testing
