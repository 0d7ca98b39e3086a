#include <winsock2.h>

#include <algorithm>
#include <cerrno>

#include "core/socket_send.h"

namespace skribel {

namespace {
ssize_t failed() {
  const int error = ::WSAGetLastError();
  errno = error == WSAEWOULDBLOCK                              ? EWOULDBLOCK
          : error == WSAEINTR                                  ? EINTR
          : error == WSAECONNRESET || error == WSAECONNABORTED ? ECONNRESET
          : error == WSAESHUTDOWN                              ? EPIPE
                                                               : EIO;
  return -1;
}
}  // namespace

// Windows has no SIGPIPE to hold back.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags) {
  const int n = ::send(static_cast<SOCKET>(fd), static_cast<const char*>(data),
                       static_cast<int>(std::min<std::size_t>(size, 1 << 30)), flags);
  return n == SOCKET_ERROR ? failed() : n;
}

// Winsock has no flag for a send that must not wait, and the socket's blocking mode is Asio's to
// keep: nothing goes out here, and the caller's write through the completion port sends it all.
ssize_t sendAvailable(int, const void*, std::size_t) {
  errno = EWOULDBLOCK;
  return -1;
}

}  // namespace skribel
