#include "gui/common/pairing_details.h"

#include "auth/browser_code.h"
#include "core/logger.h"
#include "core/text_format.h"
#include "gui/common/local_time.h"

namespace skribel {

namespace {

constexpr std::chrono::minutes kShownLifetime{5};

}  // namespace

std::string shortenToken(std::string_view token) { return std::string(token.substr(0, 8)) + "..."; }

std::string connectionInfoText(std::string_view serverIP, int port, std::string_view token,
                               std::chrono::system_clock::time_point now) {
  return format("Server: %s:%d\nToken: %s\nExpires: %s", serverIP, port, shortenToken(token),
                localClockTime(now + kShownLifetime));
}

std::variant<PairingDetails, PairingFailure> preparePairingDetails(const DesktopServices& services,
                                                                   int port, CodeKind kind) {
  Result<std::string> serverIP = services.localIP();
  if (!serverIP) {
    logf("Failed to get IP address: %v", serverIP.error());
    return PairingFailure{"Error: Cannot get IP address"};
  }
  Result<QRCode> code = kind == CodeKind::browser ? services.generateBrowserCode(*serverIP, port)
                                                  : services.generateQRCode(*serverIP, port);
  if (!code) {
    logf("Failed to generate QR code: %v", code.error());
    return PairingFailure{"Error: Cannot generate QR code"};
  }
  std::string connectionInfo =
      connectionInfoText(*serverIP, port, code->token, services.clock->now().wall);
  std::string shortToken = shortenToken(code->token);
  std::string caption = kind == CodeKind::browser ? std::string(kBrowserCodeLine) : std::string();
  return PairingDetails{std::move(*code), std::move(connectionInfo), std::move(shortToken),
                        std::move(caption)};
}

PairingFailure pictureFailed(const Error& error) {
  logf("Failed to decode QR code image: %v", error);
  return PairingFailure{"Error: Cannot decode QR code"};
}

void logConnectionInfoCopy(const Result<void>& copied) {
  if (!copied) {
    logf("Failed to copy QR Code data: %v", copied.error());
    return;
  }
  logf("QR Code data copied");
}

void logShownCode(std::string_view shortToken) {
  logf("QR code generated with token: %s", shortToken);
}

}  // namespace skribel
