#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace skribel::testing {

// Why a headless sway cannot run here; tests skip with its message.
struct SwayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A headless sway of our own (no outputs but a virtual one, software rendering, no input
// devices), in a runtime directory of its own, stopped on destruction and ending by itself
// when the process that started it dies. Sway refuses to run as root, so as root it runs as
// the unprivileged user skribel-sway, created the first time. With XWayland, X clients of
// the user running the test may connect to its X display.
class SwayServer {
 public:
  explicit SwayServer(bool withXWayland = false);  // throws SwayUnavailable
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;
  ~SwayServer();

  // The absolute path of its socket, for WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }
  // The X display of its XWayland, when started with one.
  const std::string& xDisplay() const { return xDisplay_; }
  // The absolute path of its IPC socket, for swaymsg -s; empty until sway has made it.
  std::string ipcSocket() const;
  // Ends the compositor now, as a crash or a logout would.
  void stop();

 private:
  void start(bool withXWayland);
  void cleanUp();
  std::string failure(const std::string& what) const;

  pid_t pid_ = -1;
  std::string directory_;
  std::string socket_;
  std::string xDisplay_;
};

}  // namespace skribel::testing
