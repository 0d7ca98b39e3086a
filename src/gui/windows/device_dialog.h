#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

#include "gui/common/paired_devices.h"

namespace skribel::win32 {

// The answer to "Devices", as on Linux: "Device Management" and "No devices connected", or
// "Connected Devices" and "%d devices connected" with a row for each phone (its name and type,
// when it paired and was last seen, and "Forget"), and OK. Read again every second and
// whenever the device count changes, while it is open.
class DeviceDialog {
 public:
  struct Source {
    std::function<std::vector<PairedDevice>()> devices;  // in the order to show
    std::function<void(const PairedDevice&)> forget;
    std::function<std::chrono::system_clock::time_point()> now;
  };

  // Opens the dialog over `owner`, or brings the open one forward, and returns at once.
  static void show(HWND owner, Source source);
  // Reads the devices again, when the dialog is open.
  static void refreshOpen();

 private:
  explicit DeviceDialog(Source source) : source_(std::move(source)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void onCreate();
  void onCommand(int id);
  void onTimer();
  void refresh();
  void layout();

  Source source_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HWND message_ = nullptr;
  HWND ok_ = nullptr;
  struct Row {
    PairedDevice device;
    HWND name, type, times, forget;
  };
  std::vector<Row> rows_;
};

}  // namespace skribel::win32
