#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "gui/common/paired_devices.h"
#include "gui/device_row.h"

namespace skribel {

// "%d devices", without a singular form: one device reads "1 devices".
QString deviceCountText(std::size_t count);

// The answer to "Devices": the sentence that tells how many devices are paired ("No devices
// connected", "%d devices connected") and, while there are any, a row for each with its
// "Forget". The list stays true while the dialog is open: it is read again whenever the
// desktop refreshes its device count and every second besides, since a phone's last request
// and a session dropped when it was presented expired tell nobody.
class DeviceDialog final : public QDialog {
 public:
  struct Source {
    std::function<std::vector<PairedDevice>()> devices;  // in the order to show
    std::function<void(const PairedDevice&)> forget;     // on the GUI thread
    std::function<std::chrono::system_clock::time_point()> now;
  };

  static constexpr std::chrono::seconds kRereadPeriod{1};

  DeviceDialog(QWidget* parent, Source source);

  // Reads the devices again. Rows of devices still paired stay the same widgets, so the
  // keyboard focus stays where it was; when the focused row goes, the focus moves to the row
  // that takes its place, or to the dismiss button.
  void refresh();

  QLabel* message() const { return message_; }
  QWidget* list() const { return list_; }  // hidden while no device is paired
  const std::vector<DeviceRow*>& rows() const { return rows_; }
  QPushButton* dismissButton() const { return dismiss_; }

 private:
  void showRows(std::vector<DeviceRow*> rows);
  // Puts the rows in this order, drops the others and keeps the tab order with them.
  void placeRows(std::vector<DeviceRow*> rows);

  Source source_;
  QLabel* message_;
  QWidget* list_;
  QScrollArea* scroll_;
  QPushButton* dismiss_;
  std::vector<DeviceRow*> rows_;  // as shown, top to bottom
  QTimer reread_;
};

// Opens the dialog over `parent` and returns at once; it lives until the user dismisses it.
DeviceDialog* showDeviceManagement(QWidget* parent, DeviceDialog::Source source);

// The device dialog open over `parent`, or null.
DeviceDialog* openDeviceDialog(const QWidget* parent);

}  // namespace skribel
