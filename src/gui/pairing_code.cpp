#include "gui/pairing_code.h"

#include "auth/browser_code.h"
#include "core/logger.h"
#include "core/text_format.h"
#include "gui/local_time.h"
#include "gui/png_image.h"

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

PairingOutcome preparePairingCode(const DesktopServices& services, int port, CodeKind kind) {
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
  Result<QImage> image = decodeGrayPng(code->png);
  if (!image) {
    logf("Failed to decode QR code image: %v", image.error());
    return PairingFailure{"Error: Cannot decode QR code"};
  }
  return PairingCode{
      .kind = kind,
      .image = std::move(*image),
      .connectionInfo =
          connectionInfoText(*serverIP, port, code->token, services.clock->now().wall),
      .shortToken = shortenToken(code->token),
      .payload = std::move(code->payload),
      .caption = kind == CodeKind::browser ? std::string(kBrowserCodeLine) : std::string(),
  };
}

}  // namespace skribel
