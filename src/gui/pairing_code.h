#pragma once

#include <QImage>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "gui/desktop_services.h"

namespace skribel {

// Which code the panel shows: the app's, or the link to the phone page for a phone's camera.
enum class CodeKind { app, browser };

// What a successful refresh shows.
struct PairingCode {
  CodeKind kind = CodeKind::app;
  QImage image;                // the decoded QR code
  std::string connectionInfo;  // the three lines under it
  std::string shortToken;      // the token as it may be shown and logged
  std::string payload;         // what the code holds, for the clipboard; never logged
  std::string caption;         // the line under a browser code; empty under the app's
};

// The one-line text a failed refresh shows instead.
struct PairingFailure {
  std::string text;
};

using PairingOutcome = std::variant<PairingCode, PairingFailure>;

// The first 8 characters of a token and "...": the only form in which a token is shown or
// logged.
std::string shortenToken(std::string_view token);

// "Server: %s:%d\nToken: %s\nExpires: %s": the address, the port, the shortened token and the
// local wall-clock time five minutes after `now` as HH:MM:SS.
std::string connectionInfoText(std::string_view serverIP, int port, std::string_view token,
                               std::chrono::system_clock::time_point now);

// The part of a refresh that needs no widget, run on the calling thread: looks up the address,
// has a pairing token minted and its QR code rendered, decodes the image and writes the text.
// A failure is logged here, with its single line, and comes back as the text to show.
PairingOutcome preparePairingCode(const DesktopServices& services, int port,
                                  CodeKind kind = CodeKind::app);

}  // namespace skribel
