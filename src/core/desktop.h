#pragma once

namespace skribel {

// What the application core needs of its desktop front end.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Builds the window and runs the GUI loop on the calling (main) thread until the user quits.
  virtual void run() = 0;
  // Brings the device-count label in step with the store. Called from tasks other than the
  // GUI thread; hands the change over and never waits for it.
  virtual void updateDeviceCount() = 0;
};

}  // namespace skribel
