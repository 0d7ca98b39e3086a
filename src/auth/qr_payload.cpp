#include "auth/qr_payload.h"

#include "core/json_writer.h"

namespace skribel {

std::string marshalQRCodeData(const QRCodeData& data) {
  return JsonRecordWriter()
      .field("version", data.Version)
      .field("pairing_token", data.PairingToken)
      .field("server_ip", data.ServerIP)
      .field("server_port", std::int64_t{data.ServerPort})
      .field("expires_at", data.ExpiresAt)
      .field("server_name", data.ServerName)
      .finish();
}

}  // namespace skribel
