#include "auth/browser_code.h"

namespace skribel {

std::string browserPageUrl(std::string_view serverIP, int serverPort, std::string_view pairingToken,
                           std::string_view deviceKey) {
  std::string url = "http://";
  url.append(serverIP).append(":").append(std::to_string(serverPort)).append("/#");
  url.append(pairingToken).append(".").append(deviceKey);
  return url;
}

}  // namespace skribel
