#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "core/error.h"
#include "net/router.h"

namespace skribel {

struct HttpServerLimits {
  std::size_t maxBodyBytes = 64 * 1024;  // larger bodies are answered 413
};

// The HTTP/1.1 service: plain HTTP on every local address (IPv4 and IPv6) of one port, each
// connection served on a task of its own, its requests one after another.
class HttpServer {
 public:
  HttpServer(int port, Router router, HttpServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves on the calling thread until Shutdown. Returns success after an
  // orderly shutdown (also when Shutdown came first), or the error that stopped serving,
  // such as a failure to listen.
  Result<void> ListenAndServe();

  // Stops accepting at once, closes idle connections and waits for the requests in progress
  // (a request partly received counts) until `deadline`. Fails with
  // "context deadline exceeded" when they outlast it.
  Result<void> Shutdown(std::chrono::steady_clock::time_point deadline);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skribel
