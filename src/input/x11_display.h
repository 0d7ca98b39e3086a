#pragma once

// X11 code only: this header pulls in Xlib, whose macros (Status, Bool, None) break Qt.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace skribel {

// A connection of our own to the X display named by DISPLAY. Xlib's answer to a protocol
// error or a lost connection is to end the process; here both become error results. Protocol
// errors are caught on this connection only (Xlib's per-display error conversion hook), so the
// process-wide handlers that a GUI toolkit installs on its own connection stay untouched; a
// lost connection is survived through the per-display exit handler of libX11 1.7 and later.
class X11Display {
 public:
  static Result<std::unique_ptr<X11Display>> open();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  const std::string& name() const { return name_; }

  // True once the connection broke; every later call on it returns at once and fails.
  bool lost() const { return lost_.load(); }
  // Waits until the server has handled every request sent so far, then reports a broken
  // connection or the first protocol error since the last check.
  Result<void> sync();
  // The state after the requests already answered, without a round trip.
  Result<void> check();
  // Forgets protocol errors caught so far (for requests whose failure is expected).
  void forgetErrors();

 private:
  friend struct X11DisplayHooks;
  X11Display(Display* display, std::string name);

  Display* display_;
  std::string name_;
  std::atomic<bool> lost_{false};
  std::optional<std::string> firstError_;
};

}  // namespace skribel
