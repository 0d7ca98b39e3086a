#include <sys/socket.h>

#include "core/socket_send.h"

namespace skribel {

// macOS has no flag for the call. SO_NOSIGPIPE belongs to the socket; Asio sets it on the
// sockets it accepts, but not every socket here comes from Asio, and setting it again costs one
// call.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags) {
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) return -1;
  return ::send(fd, data, size, flags);
}

ssize_t sendAvailable(int socket, const void* data, std::size_t size) {
  return sendWithoutSignal(socket, data, size, MSG_DONTWAIT);
}

}  // namespace skribel
