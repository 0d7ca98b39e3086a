#pragma once

#include <utility>

#include "core/error.h"

namespace skribel {

// A listening TCP socket, closed when this goes away.
class TcpListener {
 public:
  TcpListener(TcpListener&& other) noexcept : fd_(other.release()) {}
  TcpListener& operator=(TcpListener&&) = delete;
  ~TcpListener();

  int fd() const { return fd_; }
  // Hands the socket over to a new owner.
  int release() { return std::exchange(fd_, -1); }

  // Listens on ":port": every local address, IPv4 and IPv6, through one dual-stack socket
  // (IPv4 alone where the system has no IPv6). Address reuse is on, so that a port still
  // held by closed connections of an earlier run can be bound. Fails as
  // "listen tcp :8080: bind: address already in use".
  static Result<TcpListener> listenOnAllAddresses(int port);

 private:
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace skribel
