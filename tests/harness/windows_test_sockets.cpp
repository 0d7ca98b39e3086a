#include "core/windows_system_error.h"
#include "harness/test_sockets.h"

namespace skribel::testing {

namespace {

SOCKET handle(int socket) { return static_cast<SOCKET>(socket); }

// The tests may speak before anything of the program has started Winsock (Asio does, for its
// own sockets): this does, once, before the first call.
void startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

int waitForSocket(int socket, bool forWriting, int millis) {
  startWinsock();
  WSAPOLLFD entry{handle(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::WSAPoll(&entry, 1, millis);
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

bool connectSocket(int socket, const sockaddr* address, socklen_t length) {
  startWinsock();
  return ::connect(handle(socket), address, length) == 0;
}

bool bindSocket(int socket, const sockaddr* address, socklen_t length) {
  startWinsock();
  return ::bind(handle(socket), address, length) == 0;
}

bool listenOnSocket(int socket) { return ::listen(handle(socket), 1) == 0; }

bool setSocketOption(int socket, int level, int option, int value) {
  return ::setsockopt(handle(socket), level, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

bool socketName(int socket, sockaddr_storage& address) {
  int length = sizeof address;
  return ::getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

ssize_t receiveFromSocket(int socket, char* buffer, std::size_t size, bool peek) {
  const int n = ::recv(handle(socket), buffer, static_cast<int>(size), peek ? MSG_PEEK : 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool socketCallInterrupted() { return ::WSAGetLastError() == WSAEINTR; }

bool socketCallReset() {
  const int error = ::WSAGetLastError();
  return error == WSAECONNRESET || error == WSAECONNABORTED;
}

std::string socketError(const std::string& operation) {
  return windowsError(operation, static_cast<unsigned long>(::WSAGetLastError())).message();
}

}  // namespace skribel::testing
