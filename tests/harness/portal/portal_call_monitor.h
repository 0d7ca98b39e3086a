#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

namespace skribel::testing {

// Watches a session bus as a monitor (org.freedesktop.DBus.Monitoring) and records, in the
// order the bus carried them, the method calls made to the desktop portal's remote desktop
// (org.freedesktop.portal.RemoteDesktop): what a client asked of the real portal, and that it
// sent no key. Throws std::runtime_error when the bus refuses a monitor.
class RemoteDesktopCalls {
 public:
  explicit RemoteDesktopCalls(const std::string& busAddress);
  RemoteDesktopCalls(const RemoteDesktopCalls&) = delete;
  RemoteDesktopCalls& operator=(const RemoteDesktopCalls&) = delete;
  ~RemoteDesktopCalls();

  // The names of the methods called so far ("CreateSession", "Start",
  // "NotifyKeyboardKeysym"...): every call the bus carried before this one was made.
  std::vector<std::string> members();

 private:
  void run();

  std::string busAddress_;
  sd_bus* monitor_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> members_;  // guarded by mutex_
  std::size_t marks_ = 0;             // guarded by mutex_: the marks seen
  std::thread thread_;
};

}  // namespace skribel::testing
