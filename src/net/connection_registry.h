#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "net/connection.h"

namespace skribel {

// What becomes of a new connection.
enum class Admission {
  admitted,      // served
  refused,       // the server is full with requests in progress: answered 503 and closed
  shuttingDown,  // not served
};

// Admission: the connections the server holds, at most a fixed number of them, and what a
// shutdown needs of them. Safe to use from every network thread and from Shutdown's caller.
class ConnectionRegistry {
 public:
  // At most `maxConnections` are served at once, and at most `maxRefusals` beyond them are
  // being answered 503.
  ConnectionRegistry(std::size_t maxConnections, std::size_t maxRefusals);

  // Lists a new connection, making room first when the limit is reached. Refused when no
  // connection waits on its client to make room with.
  Admission admit(const std::shared_ptr<Connection>& connection);
  // A refused connection is answered 503 only while few are: each holds a descriptor for the
  // moment the answer takes. False when it must be closed unanswered; else call endRefusal
  // once it is closed.
  bool beginRefusal();
  void endRefusal();
  // Takes a connection off the list once it is no longer served.
  void forget(Connection& connection);
  // Closes one connection that waits on its client, when the process runs out of descriptors.
  void makeRoom();

  bool shuttingDown() const { return shuttingDown_; }
  // From now on nothing is admitted; idle connections are told to close.
  void beginShutdown();
  // Waits until every connection is gone or `deadline` passes; true when they are gone.
  bool waitUntilEmpty(std::chrono::steady_clock::time_point deadline);

 private:
  // Requires mutex_. True when room was made.
  bool evictWaiting();
  void unlist(Connection& connection);

  const std::size_t maxConnections_;
  const std::size_t maxRefusals_;
  std::atomic<std::size_t> refusals_{0};
  std::atomic<bool> shuttingDown_{false};
  std::mutex mutex_;
  std::condition_variable allClosed_;
  std::list<std::shared_ptr<Connection>> connections_;            // oldest first
  std::unordered_map<asio::ip::address, std::size_t> perClient_;  // connections held by each
};

}  // namespace skribel
