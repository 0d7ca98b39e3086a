#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <string_view>

#include "core/descriptors.h"
#include "net/listen_attempt.h"

namespace skribel {

namespace {

int errnoOf(int wsaError) {
  switch (wsaError) {
    case WSAEADDRINUSE:
      return EADDRINUSE;
    case WSAEADDRNOTAVAIL:
      return EADDRNOTAVAIL;
    case WSAEACCES:
      return EACCES;
    case WSAEAFNOSUPPORT:
      return EAFNOSUPPORT;
    case WSAEPROTONOSUPPORT:
      return EPROTONOSUPPORT;
    case WSAEINVAL:
      return EINVAL;
    default:
      return EIO;
  }
}

ListenAttempt failed(int socket, std::string_view step) {
  const int error = errnoOf(::WSAGetLastError());
  if (socket >= 0) closeSocket(socket);
  return {-1, step, error};
}

bool setOption(int socket, int level, int name, int value) {
  return ::setsockopt(static_cast<SOCKET>(socket), level, name,
                      reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

ListenAttempt listenOn(const tcp::endpoint& address) {
  const int family = address.protocol().family();
  const int socket = openSocket(family, SOCK_STREAM);
  if (socket < 0) return {-1, "socket", errno};
  // Not SO_REUSEADDR, which on Windows lets a socket take a port that another one listens on:
  // the port probe would find every port free. Windows binds a port whose closed connections
  // linger without it; exclusive use keeps other programs from taking ours.
  if (!setOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1)) return failed(socket, "setsockopt");
  if (family == AF_INET6 && !setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0)) {
    return failed(socket, "setsockopt");
  }
  if (::bind(static_cast<SOCKET>(socket), address.data(), static_cast<int>(address.size())) != 0) {
    return failed(socket, "bind");
  }
  if (::listen(static_cast<SOCKET>(socket), SOMAXCONN) != 0) return failed(socket, "listen");
  return {socket, {}, 0};
}

}  // namespace skribel
