#include "net/refusal.h"

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "core/text_format.h"
#include "net/response_wire.h"
#include "net/responses.h"

namespace skribel {

namespace {

// A refused request's unread bytes that are read and dropped before closing, and for how long:
// closing with unread bytes makes the kernel reset the connection, and the client may then lose
// the answer before it reads it.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

}  // namespace

std::string statusText(int status) { return format("%d %s", status, reasonPhrase(status)); }

asio::awaitable<void> refuse(int status, std::shared_ptr<Connection> connection) {
  if (!connection->enter(Phase::sending)) co_return;
  tcp::socket& socket = connection->socket;
  std::string out;
  appendResponse(out, plainTextError(statusText(status), status), ConnectionHeader::close, false);
  if (co_await send(socket, out)) co_return;
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer timer(socket.get_executor(), kDrainTime);
  timer.async_wait([connection](error_code ec) {
    if (!ec) connection->close();
  });
  std::array<char, 4096> scratch;
  for (std::size_t drained = 0; drained < kDrainBytes;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(scratch), kNoThrow);
    if (ec) break;
    drained += n;
  }
}

}  // namespace skribel
