#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace skribel {

// What a portal request answered with, by the type of each result.
struct PortalAnswer {
  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers;
};

// The answer to a call that was sent without waiting for it.
struct CallReply {
  // NoReply: the callee left the bus, or the call's own timeout passed, without answering; it
  // may have acted on the call before.
  enum class Kind { Answered, Refused, NoReply };
  Kind kind = Kind::Answered;
  std::string error;  // the callee's message, for Refused and NoReply
};

// A signal watched or a call whose answer is awaited: its handler runs while the bus is handled
// (PortalBus::waitUntil) until the slot is dropped, and never after.
class BusSlot {
 public:
  BusSlot() = default;
  BusSlot(BusSlot&& other) noexcept;
  BusSlot& operator=(BusSlot&& other) noexcept;
  ~BusSlot();
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  friend class PortalBus;
  using Handler = std::function<void(sd_bus_message*)>;

  sd_bus_slot* slot_ = nullptr;
  // Apart from the slot so that its address, which the bus holds, outlives a move.
  std::unique_ptr<Handler> handler_;
};

// The desktop portal (org.freedesktop.portal.Desktop) on the session bus, as its remote desktop
// is driven: requests the user or the desktop answers later on a request object, the session's
// signals, key calls answered on their own, the services behind the portal coming and going.
// Holds nothing of a session's state; one thread at a time.
class PortalBus {
 public:
  static Result<std::unique_ptr<PortalBus>> connect();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;
  ~PortalBus();

  struct RemoteDesktop {
    std::uint32_t version = 0;
    std::uint32_t devices = 0;  // the device types it offers
  };
  Result<RemoteDesktop> remoteDesktop();

  // True once the connection broke: every call after fails.
  bool lost() const { return lost_; }

  // Handles bus traffic, running the handlers of what came, until `done` holds; false when the
  // deadline passed first.
  Result<bool> waitUntil(const std::function<bool()>& done,
                         std::chrono::steady_clock::time_point deadline);
  // Handles what has come so far.
  Result<void> handlePending();

  // A token of this connection's that the portal names a handle after.
  std::string handleToken();

  // Calls a method of the remote desktop interface that the user or the desktop answers later
  // (CreateSession, SelectDevices, Start), for `session` unless it is empty, and waits up to
  // `timeout` for the answer, or until `givenUp` holds an error, which it then returns.
  Result<PortalAnswer> request(const char* method, const std::string& session,
                               std::map<std::string, std::string> strings,
                               const std::map<std::string, std::uint32_t>& numbers,
                               std::chrono::milliseconds timeout,
                               const std::optional<Error>& givenUp);
  // Whether `error`, or an error it grew from, is a request's that the user refused or left
  // unanswered.
  static bool refusedByUser(const Error& error);

  // Runs `handler` when the session's Closed signal comes.
  Result<BusSlot> watchClosed(const std::string& session, std::function<void()> handler);
  // Runs `handler` with the name and its owner as it was when one of the services that make up
  // a desktop's remote desktop changes owner: the portal, its backends
  // (org.freedesktop.impl.portal.desktop.*) and mutter's org.gnome.Mutter.RemoteDesktop.
  Result<std::vector<BusSlot>> watchServices(
      std::function<void(std::string_view name, std::string_view before)> handler);

  // Sends the session's key event (NotifyKeyboardKeysym) and hands its answer to `handler`
  // when it comes; the call has no timeout of its own.
  Result<BusSlot> notifyKey(const std::string& session, std::uint32_t keysym, bool pressed,
                            std::function<void(const CallReply&)> handler);
  // Sends a key's release wanting no answer.
  void releaseWithoutAnswer(const std::string& session, std::uint32_t keysym);
  // Closes the session, waiting for the portal's answer or not (the portal may be the one that
  // hangs).
  void closeSession(const std::string& session, bool wait);

  // Whether `name` is one of the portal's backends (org.freedesktop.impl.portal.desktop.*).
  static bool isBackend(std::string_view name);
  // The unique bus name of the portal's backend that serves the remote desktop, empty when it
  // cannot be told: a name started anew has handled nothing that went to the one before.
  std::string remoteDesktopBackend();
  // Asks `backend` without waiting a question it answers in order with the calls it had
  // before; `handler` learns whether it answered. An empty slot when it could not be asked.
  BusSlot askInOrder(const std::string& backend, std::function<void(bool answered)> handler);

 private:
  PortalBus() = default;
  Error lostBus(int code);
  // Sends `call`, its answer to go to `handler` through `awaited`; sd-bus's result.
  int callWithHandler(sd_bus_message* call, std::uint64_t timeoutMicros, BusSlot::Handler handler,
                      BusSlot* awaited);
  void callWithoutAnswer(const char* path, const char* interface, const char* method);

  sd_bus* bus_ = nullptr;
  std::string sender_;  // our unique name as it appears in request paths
  std::uint64_t tokens_ = 0;
  bool lost_ = false;
};

}  // namespace skribel
