#pragma once

#include <string>
#include <string_view>

namespace skribel {

// The code that a phone's camera opens as a link to the phone page, and the window's texts
// around it. Composed here, without any toolkit, so that every desktop front end shows the same.

// "http://<address>:<port>/#<pairing token>.<device key>": the token and the key (see
// keyForCode) only in the fragment, which browsers keep to themselves.
std::string browserPageUrl(std::string_view serverIP, int serverPort, std::string_view pairingToken,
                           std::string_view deviceKey);

// The line under the browser code.
inline constexpr std::string_view kBrowserCodeLine =
    "Scan with your phone's camera and open the link";
// The button that shows the browser code, and the same button while it is shown.
inline constexpr std::string_view kUsePhoneBrowser = "Use Phone Browser";
inline constexpr std::string_view kUseSkribelApp = "Use Skribel App";

}  // namespace skribel
