#pragma once

#include "app/desktop.h"

namespace skribel {

// The front end of an application that has none set: no window; the GUI loop is simply the
// main thread waiting until the process ends, which a signal brings about.
class HeadlessDesktop final : public Desktop {
 public:
  void build(int) override {}
  void run() override;
  void refreshQRCode() override {}
  void updateDeviceCount() override {}
};

}  // namespace skribel
