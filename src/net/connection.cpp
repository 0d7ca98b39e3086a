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

void Connection::close() {
  error_code ignored;
  socket.close(ignored);
}

bool Connection::hasUnreadBytes() {
  error_code ec;
  return socket.available(ec) > 0;
}

asio::awaitable<error_code> send(tcp::socket& socket, std::string_view bytes) {
  ssize_t sent;
  do {
    sent = sendAvailable(static_cast<int>(socket.native_handle()), bytes.data(), bytes.size());
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    co_return error_code(errno, boost::system::system_category());
  }
  if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
  if (bytes.empty()) co_return error_code();
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kNoThrow);
  co_return ec;
}

}  // namespace skribel
