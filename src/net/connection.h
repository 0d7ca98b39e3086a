#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string_view>

#include "net/server_asio.h"

namespace skribel {

// What a connection is doing, as a shutdown and the connection limit see it.
enum class Phase {
  idle,       // waiting for the first byte of a request
  receiving,  // a request is partly received
  handling,   // its request got in: it is handled and its answer handed to the socket
  sending,    // the answer waits for the client to read it
  closing,    // chosen to make room: it is closed before it takes another step
};

// One accepted client connection. Its socket is used only on the connection's own network
// thread; the phase is read from any thread.
struct Connection {
  explicit Connection(tcp::socket s);

  // On the connection's own thread: moves on to `next`, unless the connection was chosen to
  // make room meanwhile (then false, and it must go no further).
  bool enter(Phase next);
  // On any thread: takes a connection that waits on its client (idle, receiving or sending)
  // for closing. Once taken it never starts handling a request, so that the close, which runs
  // later on its own thread, cannot cut off a request that got in.
  bool takeForClosing();

  void close();
  // Bytes waiting in the socket are a request partly received, which a shutdown lets finish.
  bool hasUnreadBytes();

  tcp::socket socket;
  // The client's address; an IPv4 client on the dual-stack socket in its IPv4 form.
  const asio::ip::address client;
  std::atomic<Phase> phase{Phase::idle};
  // Guarded by the registry's mutex.
  bool listed = false;
  std::list<std::shared_ptr<Connection>>::iterator position;
};

// Sends `bytes`: at once as far as the socket takes them, which is mostly all of a response,
// and only the rest through an asynchronous write and a round of the scheduler.
asio::awaitable<error_code> send(tcp::socket& socket, std::string_view bytes);
// The same for an answer: while the rest waits for the client to read, the connection is
// `sending`, and may be closed to make room.
asio::awaitable<error_code> sendAnswer(Connection& connection, std::string_view bytes);

}  // namespace skribel
