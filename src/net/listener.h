#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "core/error.h"
#include "net/connection_registry.h"
#include "net/server_asio.h"

namespace skribel {

// One network thread's acceptor on the server's listening socket. Every network thread accepts
// on the one socket and serves what it accepted: no hand-off between threads for a new
// connection, and a busy thread leaves new connections to the others.
struct Listener {
  explicit Listener(asio::io_context& context) : acceptor(context), retry(context) {}

  // Adopts a listening socket opened by TcpListener.
  Result<void> adopt(int fd, int port);
  // Gives this acceptor a descriptor of `first`'s socket.
  Result<void> share(tcp::acceptor& first);
  // On the listener's own network thread.
  void close();

  tcp::acceptor acceptor;
  asio::steady_timer retry;  // after a failed accept
};

// Accepts connections until the listener closes or a shutdown begins, and hands each one,
// admitted by `registry`, to `serve` on this network thread; one the registry refuses is
// answered 503 and closed. A failed accept is logged and retried after a growing pause; when
// descriptors ran out, a waiting connection makes room.
asio::awaitable<void> acceptConnections(Listener& listener, ConnectionRegistry& registry,
                                        std::function<void(std::shared_ptr<Connection>)> serve);

}  // namespace skribel
