#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "auth/qr_image.h"
#include "gui/common/pairing_details.h"

namespace skribel::win32 {

// What the pairing card shows after a refresh: the code with its texts, or the failure's text.
struct ShownCode {
  CodeKind kind = CodeKind::app;
  QrSymbol symbol;
  std::string connectionInfo;
  std::string payload;  // for the clipboard; never logged
  std::string caption;  // the line under a browser code; empty under the app's
};
using CardContent = std::variant<ShownCode, PairingFailure>;

// The window "Skribel (beta)", laid out as the Linux one: the port and the device count on
// top, the card with the pairing panel, and "Refresh", "Devices" and "Quit". Closing it only
// hides it. One window procedure; each message it handles goes to a function of its own.
class MainWindow {
 public:
  struct Actions {
    std::function<void()> refresh;  // "Refresh"
    std::function<void()> devices;  // "Devices"
    // "Copy Connection Info", with what the code shown holds and its kind.
    std::function<void(const std::string&, CodeKind)> copyPayload;
    std::function<void()> switchKind;  // "Use Phone Browser" / "Use Skribel App"
    // The tray icon's callback: the event, and where it happened (the icon's anchor, in
    // screen coordinates).
    std::function<void(UINT event, POINT at)> trayEvent;
    std::function<void()> trayCreated;    // Explorer's taskbar (re)appeared
    std::function<void()> codeTimer;      // the time set by askAboutCodeIn
    std::function<void()> quitRequested;  // kQuitMessageName came
  };

  // Messages the window takes from the tray icon and from other threads.
  static constexpr UINT kTrayMessage = WM_APP + 1;
  // The message, registered under this name, that asks the program to quit as the tray's "Quit"
  // does: the installer posts it to a running copy before it replaces the program
  // (packaging/windows/skribel-companion.nsi).
  static constexpr wchar_t kQuitMessageName[] = L"SkribelCompanionQuit";
  static constexpr UINT kHandOverMessage = WM_APP + 2;

  static constexpr int kWidth = 400;
  static constexpr int kHeight = 600;

  explicit MainWindow(Actions actions);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }

  // Hands `work` to the thread that runs the window's messages, from any thread, without
  // waiting for it. False (and `work` dropped) when the window is gone.
  static bool handOver(HWND window, std::function<void()> work);
  void showPort(int port);
  void showDeviceCount(std::size_t count);
  void showCard(CardContent content);
  // Runs the codeTimer action once after `delay`, in place of any time set before; never
  // with none.
  void askAboutCodeIn(std::optional<std::chrono::milliseconds> delay);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void onCreate();
  void onCommand(int id);
  void onClose();
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void onSize();

  void clearCard();
  void layout();
  // The program's icon at the sizes of the window's scale, for its title bar, the taskbar and
  // Alt+Tab.
  void applyIcons();

  Actions actions_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  UINT taskbarCreated_ = 0;
  UINT quitMessage_ = 0;
  HFONT font_ = nullptr;
  HICON smallIcon_ = nullptr;
  HICON bigIcon_ = nullptr;
  HWND statusBar_ = nullptr;
  HWND separator_ = nullptr;
  HWND devicesLabel_ = nullptr;
  HWND card_ = nullptr;  // the frame around the pairing panel
  // The card's content: "Loading...", the panel or an error text.
  HWND heading_ = nullptr;
  HWND qrImage_ = nullptr;
  HWND connectionInfo_ = nullptr;
  HWND caption_ = nullptr;  // under a browser code
  HWND copyButton_ = nullptr;
  HWND switchButton_ = nullptr;  // beside Copy Connection Info
  HWND cardText_ = nullptr;      // "Loading..." or the error
  std::string payload_;
  CodeKind payloadKind_ = CodeKind::app;
  HWND refreshButton_ = nullptr;
  HWND devicesButton_ = nullptr;
  HWND quitButton_ = nullptr;
};

}  // namespace skribel::win32
