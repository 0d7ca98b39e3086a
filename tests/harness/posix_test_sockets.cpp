#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.h"
#include "harness/test_sockets.h"

namespace skribel::testing {

int waitForSocket(int socket, bool forWriting, int millis) {
  pollfd entry{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, millis);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool connectSocket(int socket, const sockaddr* address, socklen_t length) {
  return ::connect(socket, address, length) == 0;
}

bool bindSocket(int socket, const sockaddr* address, socklen_t length) {
  return ::bind(socket, address, length) == 0;
}

bool listenOnSocket(int socket) { return ::listen(socket, 1) == 0; }

bool setSocketOption(int socket, int level, int option, int value) {
  return ::setsockopt(socket, level, option, &value, sizeof value) == 0;
}

bool socketName(int socket, sockaddr_storage& address) {
  socklen_t length = sizeof address;
  return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

ssize_t receiveFromSocket(int socket, char* buffer, std::size_t size, bool peek) {
  return ::recv(socket, buffer, size, peek ? MSG_PEEK : 0);
}

bool socketCallInterrupted() { return errno == EINTR; }

bool socketCallReset() { return errno == ECONNRESET; }

std::string socketError(const std::string& operation) {
  return systemError(operation, errno).message();
}

}  // namespace skribel::testing
