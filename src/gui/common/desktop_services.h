#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "auth/auth_manager.h"
#include "core/clock.h"
#include "core/error.h"

namespace skribel {

// What the desktop front end needs of the rest of the program, and nothing more. The program
// fills it from the application object; the widget tests from a store on a manual clock and
// lookups they can make fail.
struct DesktopServices {
  AuthManager* store = nullptr;
  // The computer's LAN IPv4 address, asked afresh at each refresh.
  std::function<Result<std::string>()> localIP;
  // Mints a pairing token and renders its QR code; the store's GenerateQRCode when empty.
  std::function<Result<QRCode>(std::string_view serverIP, int serverPort)> generateQRCode = {};
  // The same for the phone page's code; the store's GenerateBrowserCode when empty.
  std::function<Result<QRCode>(std::string_view serverIP, int serverPort)> generateBrowserCode = {};
  // The tray's "Quit": the orderly shutdown, then the end of the process with status 0.
  std::function<void()> shutdownAndExit;
  // The clock that the panel's expiry time is read from.
  const Clock* clock = &SystemClock::instance();
};

}  // namespace skribel
