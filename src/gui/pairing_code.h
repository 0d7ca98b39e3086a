#pragma once

#include <QImage>
#include <string>
#include <variant>

#include "gui/common/pairing_details.h"

namespace skribel {

// What a successful refresh shows.
struct PairingCode {
  CodeKind kind = CodeKind::app;
  QImage image;                // the decoded QR code
  std::string connectionInfo;  // the three lines under it
  std::string shortToken;      // the token as it may be shown and logged
  std::string token;           // the whole token, to watch whether it is spent; never shown
  std::string payload;         // what the code holds, for the clipboard; never logged
  std::string caption;         // the line under a browser code; empty under the app's
};

using PairingOutcome = std::variant<PairingCode, PairingFailure>;

// A refresh without its widgets (see preparePairingDetails), with the code's PNG decoded.
PairingOutcome preparePairingCode(const DesktopServices& services, int port,
                                  CodeKind kind = CodeKind::app);

}  // namespace skribel
