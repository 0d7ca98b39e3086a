#include "net/connection.h"

#include <boost/asio/write.hpp>
#include <cerrno>

#include "core/socket_send.h"

namespace skribel {

namespace {

asio::ip::address peerAddress(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return {};
  const asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

Connection::Connection(tcp::socket s) : socket(std::move(s)), client(peerAddress(socket)) {}

bool Connection::enter(Phase next) {
  Phase now = phase.load();
  while (now != Phase::closing) {
    if (phase.compare_exchange_weak(now, next)) return true;
  }
  return false;
}

bool Connection::takeForClosing() {
  Phase now = phase.load();
  while (now == Phase::idle || now == Phase::receiving || now == Phase::sending) {
    if (phase.compare_exchange_weak(now, Phase::closing)) return true;
  }
  return false;
}

void Connection::close() {
  error_code ignored;
  socket.close(ignored);
}

bool Connection::hasUnreadBytes() {
  error_code ec;
  return socket.available(ec) > 0;
}

namespace {

// Sends what the socket takes now; the error, or what is left.
error_code sendNow(tcp::socket& socket, std::string_view& bytes) {
  ssize_t sent;
  do {
    sent = sendAvailable(static_cast<int>(socket.native_handle()), bytes.data(), bytes.size());
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    return error_code(errno, boost::system::system_category());
  }
  if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
  return {};
}

}  // namespace

asio::awaitable<error_code> send(tcp::socket& socket, std::string_view bytes) {
  if (error_code failed = sendNow(socket, bytes)) co_return failed;
  if (bytes.empty()) co_return error_code();
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kNoThrow);
  co_return ec;
}

asio::awaitable<error_code> sendAnswer(Connection& connection, std::string_view bytes) {
  if (error_code failed = sendNow(connection.socket, bytes)) co_return failed;
  if (bytes.empty()) co_return error_code();
  if (!connection.enter(Phase::sending)) co_return asio::error::operation_aborted;
  auto [ec, n] = co_await asio::async_write(connection.socket, asio::buffer(bytes), kNoThrow);
  co_return ec;
}

}  // namespace skribel
