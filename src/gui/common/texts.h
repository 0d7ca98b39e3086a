#pragma once

#include <string_view>

// What the desktop front ends show and say, the same on every system: the Qt window on Linux
// and macOS and the Win32 window on Windows take their texts from here.
namespace skribel::texts {

inline constexpr std::string_view kWindowTitle = "Skribel (beta)";
inline constexpr std::string_view kPortFormat = "Port %d";
inline constexpr std::string_view kSeparator = " \u2022 ";
inline constexpr std::string_view kDeviceCountFormat = "%d devices";
inline constexpr std::string_view kLoading = "Loading...";
inline constexpr std::string_view kRefresh = "Refresh";
inline constexpr std::string_view kDevices = "Devices";
inline constexpr std::string_view kQuit = "Quit";

inline constexpr std::string_view kScanHeading = "Scan QR code with mobile app";
inline constexpr std::string_view kCopyConnectionInfo = "Copy Connection Info";
inline constexpr std::string_view kCopyConnectionInfoDescription =
    "Puts what the QR code holds on the clipboard, to paste into a phone app";
inline constexpr std::string_view kQrCodeName = "Pairing QR code";

// The phone page's code, shown in place of the app's by the button beside Copy Connection Info
// (its labels and the line under the code: auth/browser_code.h).
inline constexpr std::string_view kBrowserQrCodeName = "Phone browser QR code";
inline constexpr std::string_view kCopyLinkDescription =
    "Puts the link the QR code holds on the clipboard";
inline constexpr std::string_view kUsePhoneBrowserDescription =
    "Shows a code that a phone's camera opens as a page to type from";
inline constexpr std::string_view kUseSkribelAppDescription =
    "Shows the code for the Skribel phone app";

// The tray menu, titled kWindowTitle.
inline constexpr std::string_view kShow = "Show";
inline constexpr std::string_view kRefreshQR = "Refresh QR";

// The device dialog.
inline constexpr std::string_view kNoDevicesTitle = "Device Management";
inline constexpr std::string_view kNoDevicesMessage = "No devices connected";
inline constexpr std::string_view kDevicesTitle = "Connected Devices";
inline constexpr std::string_view kDevicesMessageFormat = "%d devices connected";
inline constexpr std::string_view kForget = "Forget";
inline constexpr std::string_view kForgetDescription =
    "Ends the pairing at once; the phone must scan a new code to type again";
inline constexpr std::string_view kDeviceTimesFormat = "Paired %s, last seen %s";
inline constexpr std::string_view kPairedDevicesName = "Paired devices";

}  // namespace skribel::texts
