#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <functional>

#include "gui/common/paired_devices.h"

namespace skribel {

// One paired phone in the device dialog: its name and type as the phone sent them, when it
// paired and when it was last seen, and "Forget", which hands the device to `forget`.
class DeviceRow final : public QWidget {
 public:
  explicit DeviceRow(std::function<void(const PairedDevice&)> forget);

  // Shows `device`, its times in local time as read on `now`'s day.
  void setDevice(const PairedDevice& device, std::chrono::system_clock::time_point now);

  const PairedDevice& device() const { return device_; }
  QPushButton* forgetButton() const { return forget_; }

 private:
  PairedDevice device_;
  bool shown_ = false;
  QLabel* name_;
  QLabel* type_;
  QLabel* times_;
  QPushButton* forget_;
};

}  // namespace skribel
