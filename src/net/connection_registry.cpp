#include "net/connection_registry.h"

#include <boost/asio/post.hpp>

namespace skribel {

ConnectionRegistry::ConnectionRegistry(std::size_t maxConnections, std::size_t maxRefusals)
    : maxConnections_(maxConnections), maxRefusals_(maxRefusals) {}

Admission ConnectionRegistry::admit(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  if (shuttingDown_) return Admission::shuttingDown;
  // Every connection holds a descriptor: beyond the cap they would be taken from the process's
  // other needs, and accepting would fail for everyone.
  if (connections_.size() >= maxConnections_ && !evictWaiting()) return Admission::refused;
  connection->position = connections_.insert(connections_.end(), connection);
  connection->listed = true;
  ++perClient_[connection->client];
  return Admission::admitted;
}

bool ConnectionRegistry::beginRefusal() {
  std::size_t now = refusals_.load();
  while (now < maxRefusals_) {
    if (refusals_.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

void ConnectionRegistry::endRefusal() { --refusals_; }

void ConnectionRegistry::forget(Connection& connection) {
  std::lock_guard lock(mutex_);
  if (connection.listed) unlist(connection);
  if (connections_.empty()) allClosed_.notify_all();
}

void ConnectionRegistry::makeRoom() {
  std::lock_guard lock(mutex_);
  (void)evictWaiting();
}

void ConnectionRegistry::unlist(Connection& connection) {
  connection.listed = false;
  connections_.erase(connection.position);
  if (--perClient_[connection.client] == 0) perClient_.erase(connection.client);
}

// Makes room by closing a connection that waits on its client (idle, or sending or receiving
// slowly): the oldest such connection of the client that holds the most. Closing the oldest of
// all would let one address that opens connections fast enough close everybody else's before
// their requests arrive; this way a flood displaces only itself.
//
// The phase is read here, on another thread than the connection's: a request may get in
// between the choice and the close. Taking the connection for closing settles the race, as it
// then never starts handling; one that started first is passed over.
bool ConnectionRegistry::evictWaiting() {
  for (;;) {
    std::shared_ptr<Connection> chosen;
    std::size_t chosenHolds = 0;
    for (const std::shared_ptr<Connection>& connection : connections_) {
      const Phase phase = connection->phase;
      if (phase == Phase::handling || phase == Phase::closing) continue;
      const std::size_t holds = perClient_[connection->client];
      if (holds > chosenHolds) {
        chosen = connection;
        chosenHolds = holds;
      }
    }
    if (!chosen) return false;
    if (!chosen->takeForClosing()) continue;
    unlist(*chosen);
    asio::post(chosen->socket.get_executor(), [chosen] { chosen->close(); });
    return true;
  }
}

void ConnectionRegistry::beginShutdown() {
  std::lock_guard lock(mutex_);
  shuttingDown_ = true;
  for (const std::shared_ptr<Connection>& connection : connections_) {
    // Cancelled, not closed: a read may have taken the first bytes of a request already,
    // its completion not yet run. The connection decides when its read returns.
    asio::post(connection->socket.get_executor(), [connection] {
      error_code ignored;
      if (connection->phase == Phase::idle) connection->socket.cancel(ignored);
    });
  }
}

bool ConnectionRegistry::waitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return allClosed_.wait_until(lock, deadline, [this] { return connections_.empty(); });
}

}  // namespace skribel
