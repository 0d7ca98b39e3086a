#include "app/companion_app.h"
#include "auth/auth_manager.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/wire_time.h"
#include "net/responses.h"

namespace skribel {

namespace {

// The answer to a pairing request, members on the wire in this order.
struct PairingResponse {
  std::string Status;
  std::string SessionToken;  // omitted when empty
  std::string Message;
  std::string ExpiresAt;  // omitted when empty
};

HttpResponse answer(int status, const PairingResponse& body, std::string_view writeFailure) {
  std::string json = JsonRecordWriter()
                         .field("status", body.Status)
                         .fieldOmitEmpty("session_token", body.SessionToken)
                         .field("message", body.Message)
                         .fieldOmitEmpty("expires_at", body.ExpiresAt)
                         .finish();
  return jsonResponse(status, std::move(json), writeFailure);
}

// Whether `proof` is the request's own four members sealed under the key its token carried:
// the phone page's proof that it scanned the code, without the key crossing the network.
bool provesKey(const DeviceKey& key, std::string_view proof, const PairingRequest& req) {
  const Result<std::string> opened = openSealed(key, proof);
  if (!opened) return false;
  PairingRequest sealed;
  const JsonField fields[] = {{"pairing_token", &sealed.PairingToken},
                              {"device_name", &sealed.DeviceName},
                              {"device_type", &sealed.DeviceType},
                              {"device_id", &sealed.DeviceID}};
  return readJsonRecord(*opened, fields) && sealed.PairingToken == req.PairingToken &&
         sealed.DeviceName == req.DeviceName && sealed.DeviceType == req.DeviceType &&
         sealed.DeviceID == req.DeviceID;
}

}  // namespace

// Checks come in the order method, body, token, so that a request refused for its method or
// body leaves the pairing token for a later, well-formed one. Tokens and the device ID never
// reach the log; the name and type a phone gives reach it escaped.
HttpResponse CompanionApp::handlePairingRequest(const HttpRequest& request) {
  if (request.method != "POST") return methodNotAllowed();

  PairingRequest req;
  std::string proof;  // JSON "proof": a phone page's, for a token minted with a key
  const JsonField fields[] = {{"pairing_token", &req.PairingToken},
                              {"device_name", &req.DeviceName},
                              {"device_type", &req.DeviceType},
                              {"device_id", &req.DeviceID},
                              {"proof", &proof}};
  if (!readJsonRecord(request.body, fields)) return invalidJson();

  // A phone page's token pairs only with the proof that the page holds its key; the token is
  // spent either way, as a wrong token would be.
  std::optional<AuthManager::PairingGrant> grant = authManager->TakePairingToken(req.PairingToken);
  if (!grant || (grant->key && !provesKey(*grant->key, proof, req))) {
    return answer(401, {"error", "", "Invalid or expired pairing token", ""},
                  "Failed to encode pairing error response: %v");
  }

  logf("Pairing request from %s (%s)", loggableText(req.DeviceName), loggableText(req.DeviceType));
  const Result<std::shared_ptr<const Device>> created =
      authManager->CreateDevice(req, std::move(grant->key));
  if (!created) {
    logf("Failed to create device: %v", created.error());
    return answer(500, {"error", "", "Failed to create device session", ""},
                  "Failed to encode device creation error response: %v");
  }
  const Device& device = **created;
  logf("Device paired successfully: %s", loggableText(device.Name));
  updateDeviceCount();
  return answer(200,
                {"success", device.SessionToken, "Device paired successfully",
                 formatWireTime(device.ExpiresAt.wall)},
                "Failed to encode pairing success response: %v");
}

}  // namespace skribel
