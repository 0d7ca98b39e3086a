#pragma once

#include <sys/types.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace skribel::testing {

// Why a real desktop cannot run here; tests report it as a missing component.
struct DesktopUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the real desktops' sessions share: a runtime directory of their own, a private session
// bus whose services are only the ones named here (started on demand with the session's
// environment, as a desktop's bus starts them), and every process of the session in one
// process group, ended together when the session goes. The test process becomes a child
// subreaper, so that services the bus started are reaped too.
class DesktopSession {
 public:
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  virtual ~DesktopSession();

  const std::string& runtimeDirectory() const { return directory_; }
  const std::string& busAddress() const { return busAddress_; }
  // The absolute path of the compositor's socket, for WAYLAND_DISPLAY.
  std::string waylandSocket() const { return directory_ + "/" + waylandName_; }
  const std::string& xDisplay() const { return xDisplay_; }
  const std::string& xAuthority() const { return xAuthority_; }
  // XDG_CURRENT_DESKTOP.
  const std::string& desktop() const { return desktop_; }

  // The environment of a client of the session, NAME=VALUE.
  std::vector<std::string> clientEnvironment() const;
  // The end of what the session's processes wrote, for a failure's message.
  std::string logTail() const;

 protected:
  // `services`: bus name and command line of each service the bus may start.
  DesktopSession(std::string desktop, std::string waylandName,
                 std::vector<std::pair<std::string, std::string>> services,
                 std::vector<std::string> environment);

  // Starts a program of the session, in its process group, with its environment and `more`.
  void start(std::vector<std::string> args, const std::vector<std::string>& more = {});
  // Waits for a file of the runtime directory to appear (a socket, a file a program wrote);
  // throws DesktopUnavailable with the log when it does not, or when the session's first
  // program (the compositor) ends.
  void waitFor(const std::string& name, std::chrono::seconds limit);
  void setXDisplay(std::string display, std::string authority);
  std::string readLog() const;

 private:
  void stop();

  std::string desktop_;
  std::string waylandName_;
  std::string directory_;
  std::string busAddress_;
  std::vector<std::string> environment_;
  std::string xDisplay_, xAuthority_;
  pid_t group_ = -1;            // the bus daemon's pid, the session's process group
  std::vector<pid_t> started_;  // our own children
};

}  // namespace skribel::testing
