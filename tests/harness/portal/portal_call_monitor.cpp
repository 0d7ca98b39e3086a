/*
 * Records, on a background thread, the member names of the method calls a session bus carries to
 * the remote desktop portal interface, by turning a connection of its own into a bus monitor. The
 * constructor asks the bus for monitoring with two match rules, one for the portal's calls and one
 * for calls to a mark path, and then starts run(), which processes messages until the destructor
 * sets stopping_. members() sends a mark on a second connection and waits until run() has counted
 * it. members_ and marks_ are shared between the two threads under mutex_.
 */
#include "harness/portal/portal_call_monitor.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace skribel::testing {

namespace {

constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
// A call of our own that the monitor also records: once it has come, so has every call the bus
// carried before it.
constexpr char kMarkPath[] = "/org/skribel/mark";

// Returns null when any step fails, with the half-made bus already closed, since
// sd_bus_flush_close_unref returns null.
sd_bus* connect(const std::string& address, bool monitor) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_monitor(bus, monitor) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    return sd_bus_flush_close_unref(bus);
  }
  return bus;
}

}  // namespace

RemoteDesktopCalls::RemoteDesktopCalls(const std::string& busAddress) : busAddress_(busAddress) {
  monitor_ = connect(busAddress_, true);
  if (monitor_ == nullptr) throw std::runtime_error("cannot reach the session bus");
  sd_bus_message* call = nullptr;
  sd_bus_message_new_method_call(monitor_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
  const std::string calls = std::string("type='method_call',interface='") + kRemoteDesktop + "'";
  const std::string marks = std::string("type='method_call',path='") + kMarkPath + "'";
  // "asu" takes the count of strings first: 2 match rules, then the flags 0.
  sd_bus_message_append(call, "asu", 2, calls.c_str(), marks.c_str(), 0u);
  sd_bus_error error{};
  // After BecomeMonitor the connection only receives, which is why members() sends its mark on a
  // separate connection.
  const int r = sd_bus_call(monitor_, call, 0, &error, nullptr);
  sd_bus_message_unref(call);
  if (r < 0) {
    const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    monitor_ = sd_bus_flush_close_unref(monitor_);
    throw std::runtime_error("the session bus refused a monitor: " + why);
  }
  // Started last, so run() only ever sees a monitor the bus accepted.
  thread_ = std::thread([this] { run(); });
}

RemoteDesktopCalls::~RemoteDesktopCalls() {
  // run() checks this flag between steps, and its wait lasts at most 50 ms, so the join below is
  // not held up for long.
  stopping_ = true;
  thread_.join();
  sd_bus_flush_close_unref(monitor_);
}

void RemoteDesktopCalls::run() {
  while (!stopping_) {
    sd_bus_message* message = nullptr;
    const int r = sd_bus_process(monitor_, &message);
    // On a bus error recording stops, and a later members() then sees no mark and throws after its
    // ten seconds.
    if (r < 0) return;
    if (message != nullptr) {
      std::lock_guard lock(mutex_);
      const char* path = sd_bus_message_get_path(message);
      // A mark is known by its path alone, whatever its interface or member.
      if (path != nullptr && std::strcmp(path, kMarkPath) == 0) {
        ++marks_;
      } else if (sd_bus_message_is_method_call(message, kRemoteDesktop, nullptr) > 0) {
        members_.push_back(sd_bus_message_get_member(message));
      }
      sd_bus_message_unref(message);
    }
    // Zero means nothing was processed: wait for traffic or 50'000 microseconds (50 ms), so
    // stopping_ is checked at least that often.
    if (r == 0) sd_bus_wait(monitor_, 50'000);
  }
}

std::vector<std::string> RemoteDesktopCalls::members() {
  // The marks counted before this call; once the count rises, our own mark, and everything the bus
  // carried before it, has been seen.
  std::size_t marked = 0;
  {
    std::lock_guard lock(mutex_);
    marked = marks_;
  }
  sd_bus* client = connect(busAddress_, false);
  if (client == nullptr) throw std::runtime_error("cannot reach the session bus");
  // The bus itself answers, with an error; the call is what counts.
  sd_bus_call_method(client, "org.freedesktop.DBus", kMarkPath, "org.freedesktop.DBus.Peer", "Ping",
                     nullptr, nullptr, "");
  // sd_bus_call_method waits for the bus's reply, so the mark has gone through the bus before this
  // connection closes.
  sd_bus_flush_close_unref(client);
  // Polls every 5 ms for up to 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Returns a copy of every member recorded so far, taken under the lock.
      if (marks_ > marked) return members_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the bus monitor saw no mark");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace skribel::testing
