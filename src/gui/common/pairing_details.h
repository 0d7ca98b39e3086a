#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "auth/auth_manager.h"
#include "core/error.h"
#include "gui/common/desktop_services.h"

namespace skribel {

// Which code the panel shows: the app's, or the link to the phone page for a phone's camera.
enum class CodeKind { app, browser };

// A refresh up to the picture, which each front end makes its own way: the minted code and the
// texts that go with it.
struct PairingDetails {
  QRCode code;                 // the PNG, the token and what the code holds
  std::string connectionInfo;  // the three lines under it
  std::string shortToken;      // the token as it may be shown and logged
  std::string caption;         // the line under a browser code; empty under the app's
};

// The one-line text a failed refresh shows instead.
struct PairingFailure {
  std::string text;
};

// The first 8 characters of a token and "...": the only form in which a token is shown or
// logged.
std::string shortenToken(std::string_view token);

// "Server: %s:%d\nToken: %s\nExpires: %s": the address, the port, the shortened token and the
// local wall-clock time five minutes after `now` as HH:MM:SS.
std::string connectionInfoText(std::string_view serverIP, int port, std::string_view token,
                               std::chrono::system_clock::time_point now);

// The part of a refresh that needs no toolkit, run on the calling thread: looks up the address,
// has a pairing token minted and the QR code of `kind` rendered, and writes the text. A failure
// is logged here, with its single line, and comes back as the text to show.
std::variant<PairingDetails, PairingFailure> preparePairingDetails(const DesktopServices& services,
                                                                   int port,
                                                                   CodeKind kind = CodeKind::app);

// The last step's failure, when the picture of the code cannot be made: logged, and the text
// to show.
PairingFailure pictureFailed(const Error& error);

// The log line of "Copy Connection Info": whether the clipboard took what the code holds,
// which is never logged.
void logConnectionInfoCopy(const Result<void>& copied);

// The log line of a refresh that shows its code.
void logShownCode(std::string_view shortToken);

}  // namespace skribel
