// A phone pairs with the real program; the user forgets it in the device dialog, by keyboard
// alone, and the phone's session is refused from then on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/linux_tcp_sockets.h"

namespace skribel::testing {
namespace {

class DevicesProgram : public DesktopProgram {
 protected:
  // Gives the window whose title matches `titlePattern` (a regular expression) the keyboard
  // and presses `keys` there, as a user would.
  void press(const std::string& titlePattern, const std::vector<std::string>& keys) {
    std::vector<std::string> command = {"xdotool", "search", "--name",  titlePattern, "windowfocus",
                                        "--sync",  "key",    "--delay", "50"};
    command.insert(command.end(), keys.begin(), keys.end());
    const ProgramRun run = runProgram(onThisDisplay(command));
    ASSERT_EQ(run.status, 0) << run.standardError;
  }

  bool shown(const std::string& title) {
    return eventually([&] { return windowViewable(server_.display(), title); });
  }
};

TEST_F(DevicesProgram, ForgettingAPhoneInTheDeviceDialogEndsItsSession) {
  const std::optional<std::string> payload = shownPayload();
  ASSERT_TRUE(payload) << "no readable QR code in the window";
  const int port = std::stoi(member(*payload, "server_port"));
  ASSERT_TRUE(waitUntilListening(program_->pid(), port));
  const auto paired = httpExchange(
      port,
      post("/pair", "",
           R"({"pairing_token":")" + member(*payload, "pairing_token") +
               R"(","device_name":"Pixel <b>8</b>","device_type":"android","device_id":"p8"})"));
  ASSERT_TRUE(paired) << paired.error().message();
  ASSERT_EQ(paired->status, 200) << paired->body;
  // A body that is no event: the session is checked and nothing is typed.
  const std::string notAnEvent =
      post("/text", "Authorization: Bearer " + member(paired->body, "session_token") + "\r\n", "{");
  const auto live = httpExchange(port, notAnEvent);
  ASSERT_TRUE(live) << live.error().message();
  ASSERT_EQ(live->status, 400) << live->body;

  // The window's focus starts on "Refresh": Tab on is "Devices". The dialog's starts on "OK":
  // Tab on is the phone's "Forget".
  press("^Skribel \\(beta\\)$", {"Tab", "space"});
  ASSERT_TRUE(shown("Connected Devices"));
  press("^Connected Devices$", {"Tab", "space"});

  EXPECT_TRUE(program_->waitForError("Device forgotten: Pixel <b>8</b>\n"))
      << program_->standardError();
  EXPECT_TRUE(shown("Device Management"));
  const auto refused = httpExchange(port, notAnEvent);
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, "Invalid or expired session token\n");
}

}  // namespace
}  // namespace skribel::testing
