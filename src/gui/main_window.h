#pragma once

#include <QLabel>
#include <QWidget>
#include <cstddef>
#include <functional>

#include "gui/basic_widgets.h"

namespace skribel {

// The window "Skribel (beta)": the port and the device count on top, the card with the pairing
// panel, and the buttons "Refresh", "Devices" and "Quit". Closing it only hides it; the program
// goes on behind the tray until "Quit".
class MainWindow final : public QWidget {
 public:
  struct Actions {
    std::function<void()> refresh;  // "Refresh"
    std::function<void()> devices;  // "Devices"
  };

  static constexpr int kWidth = 400;
  static constexpr int kHeight = 600;

  // "Quit" hides the window and ends the running QApplication's GUI loop.
  explicit MainWindow(Actions actions);

  QLabel* statusBar() const { return statusBar_; }
  QLabel* devicesLabel() const { return devicesLabel_; }
  Card* qrWidget() const { return qrWidget_; }

  void showPort(int port);
  void showDeviceCount(std::size_t count);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* statusBar_;
  QLabel* devicesLabel_;
  Card* qrWidget_;
};

}  // namespace skribel
