#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "core/error.h"
#include "net/router.h"

namespace skribel {

struct HttpServerLimits {
  std::size_t maxBodyBytes = 64 * 1024;  // larger bodies are answered 413
  // Connections held at once; a new one beyond it closes the oldest connection that waits on
  // its client, or is answered 503 when none does. At most what the process's descriptor limit
  // leaves (see DescriptorBudget), whatever is set.
  std::size_t maxConnections = 256;
};

// The HTTP/1.1 service: plain HTTP on every local address (IPv4 and IPv6) of one port, each
// connection served on a task of its own, its requests one after another.
//
// Network threads (one per core, at most four) read requests, run the handlers (see Router)
// and write responses. No time limit applies to any connection; only when the connection limit
// is reached does a new connection displace the oldest one that waits on its client, and when
// every connection's request is in progress, the new one is answered 503 and closed.
class HttpServer {
 public:
  // `port` 0 listens on a port the system chooses; Listen returns it.
  HttpServer(int port, Router router, HttpServerLimits limits = {});
  // The server must not be serving any more: ListenAndServe or Serve has returned.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves on the calling thread until Shutdown. Returns success after an
  // orderly shutdown (also when Shutdown came first), or the error that stopped serving,
  // such as a failure to listen.
  Result<void> ListenAndServe();

  // The two halves of ListenAndServe: Listen opens the listener as TcpListener does (failing
  // as "listen tcp :8080: bind: address already in use") and returns its port; Serve then
  // serves on the calling thread until Shutdown.
  Result<int> Listen();
  Result<void> Serve();

  // Stops accepting at once, closes idle connections and waits for the requests in progress
  // (a request partly received counts) until `deadline`. Fails with
  // "context deadline exceeded" when they outlast it. Serving ends either way. Safe to call
  // from any thread, but not from a handler.
  Result<void> Shutdown(std::chrono::steady_clock::time_point deadline);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skribel
