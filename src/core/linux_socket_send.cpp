#include <sys/socket.h>

#include "core/socket_send.h"

namespace skribel {

ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags) {
  return ::send(fd, data, size, flags | MSG_NOSIGNAL);
}

ssize_t sendAvailable(int socket, const void* data, std::size_t size) {
  return sendWithoutSignal(socket, data, size, MSG_DONTWAIT);
}

}  // namespace skribel
