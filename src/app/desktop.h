#pragma once

namespace skribel {

// What the application needs of its desktop front end: it shows and reacts; the application
// decides when.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // setupGUI's first steps, on the main thread: the toolkit's application object with its
  // icon, the tray menu where the desktop has a tray, and the window, showing `port`. Start has
  // blocked SIGINT and SIGTERM by then; a toolkit that starts threads of its own is set up
  // here, not earlier, so that its threads inherit the block and the signals reach the signal
  // thread instead of killing the process.
  virtual void build(int port) = 0;
  // setupGUI's last step: shows the window and runs the GUI loop on the calling (main) thread
  // until the window's "Quit" ends it.
  virtual void run() = 0;
  // Renews the pairing code the window shows. From any thread; hands its widget changes over.
  virtual void refreshQRCode() = 0;
  // Brings the device-count label in step with the store. Called from threads other than the
  // GUI thread; hands the change over and never waits for it.
  virtual void updateDeviceCount() = 0;
};

}  // namespace skribel
