#include "net/listener.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>

#include "core/descriptors.h"
#include "core/log_bound.h"
#include "net/refusal.h"

namespace skribel {

namespace {

constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kLastAcceptRetry = std::chrono::milliseconds(1000);

// The protocol of a listening socket that Asio did not open itself.
tcp protocolOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      address.ss_family == AF_INET) {
    return tcp::v4();
  }
  return tcp::v6();
}

bool outOfDescriptors(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

std::shared_ptr<Connection> prepare(tcp::socket socket) {
  // Asio accepts connections without close-on-exec (the listener has it from TcpListener);
  // typing starts child processes, which must not inherit a connection.
  keepFromChildren(static_cast<int>(socket.native_handle()));
  // A response the socket takes only in part must not wait for the client's delayed
  // acknowledgement before its rest goes out.
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  return std::make_shared<Connection>(std::move(socket));
}

// A connection beyond the cap hears at once why it is not served, rather than waiting for
// room that requests in progress may not make for a long time.
void refuseBeyondCap(std::shared_ptr<Connection> connection, ConnectionRegistry& registry) {
  if (!registry.beginRefusal()) return;  // closed unanswered when it goes
  const auto executor = connection->socket.get_executor();
  asio::co_spawn(
      executor,
      [](std::shared_ptr<Connection> refused,
         ConnectionRegistry& registry) -> asio::awaitable<void> {
        struct End {
          ConnectionRegistry& registry;
          ~End() { registry.endRefusal(); }
        } end{registry};
        co_await refuse(503, std::move(refused));
      }(std::move(connection), registry),
      asio::detached);
}

}  // namespace

Result<void> Listener::adopt(int fd, int port) {
  error_code ec;
  acceptor.assign(protocolOf(fd), fd, ec);
  if (ec) return Error(format("listen tcp :%d: %s", port, ec.message()));
  return {};
}

Result<void> Listener::share(tcp::acceptor& first) {
  const int descriptor = duplicateSocket(static_cast<int>(first.native_handle()));
  if (descriptor < 0) return Error("failed to serve: cannot share the listener");
  error_code ec;
  acceptor.assign(first.local_endpoint().protocol(), descriptor, ec);
  if (ec) {
    closeSocket(descriptor);
    return Error("failed to serve: cannot share the listener: " + ec.message());
  }
  return {};
}

void Listener::close() {
  error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
}

asio::awaitable<void> acceptConnections(Listener& listener, ConnectionRegistry& registry,
                                        std::function<void(std::shared_ptr<Connection>)> serve) {
  std::chrono::milliseconds retry{0};
  for (;;) {
    tcp::socket socket(listener.acceptor.get_executor());
    auto [ec] = co_await listener.acceptor.async_accept(socket, kNoThrow);
    if (registry.shuttingDown()) co_return;
    if (!ec) {
      retry = std::chrono::milliseconds(0);
      std::shared_ptr<Connection> connection = prepare(std::move(socket));
      switch (registry.admit(connection)) {
        case Admission::admitted:
          serve(std::move(connection));
          break;
        case Admission::refused:
          refuseBeyondCap(std::move(connection), registry);
          break;
        case Admission::shuttingDown:
          break;
      }
      continue;
    }
    retry = retry.count() == 0 ? kFirstAcceptRetry : std::min(retry * 2, kLastAcceptRetry);
    logfBounded("Failed to accept a connection: %v; retrying in %d ms", ec.message(),
                retry.count());
    if (outOfDescriptors(ec)) registry.makeRoom();
    listener.retry.expires_after(retry);
    co_await listener.retry.async_wait(kNoThrow);
  }
}

}  // namespace skribel
