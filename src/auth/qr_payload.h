#pragma once

#include <string>

namespace skribel {

// What the pairing QR code tells a phone: which computer to pair with, where and with what.
struct QRCodeData {
  std::string Version = "1.0";  // JSON "version"
  std::string PairingToken;     // JSON "pairing_token"
  std::string ServerIP;         // JSON "server_ip"
  int ServerPort = 0;           // JSON "server_port", a number
  std::string ExpiresAt;        // JSON "expires_at", a wire time
  std::string ServerName;       // JSON "server_name"
};

// The payload as phones read it: compact JSON, all six members in this order, none left out.
std::string marshalQRCodeData(const QRCodeData& data);

}  // namespace skribel
