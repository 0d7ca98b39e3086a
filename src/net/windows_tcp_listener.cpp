#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "core/descriptors.h"
#include "core/system_error.h"
#include "core/text_format.h"
#include "net/tcp_listener.h"

namespace skribel {

namespace {

struct Attempt {
  int socket = -1;
  std::string_view failedStep;  // the call that failed
  int error = 0;                // as errno
};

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

Attempt failed(int socket, std::string_view step) {
  const int error = errnoOf(::WSAGetLastError());
  if (socket >= 0) closeSocket(socket);
  return {-1, step, error};
}

bool setOption(int socket, int level, int name, int value) {
  return ::setsockopt(static_cast<SOCKET>(socket), level, name,
                      reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// A socket of `family` listening on the wildcard address of `port`.
Attempt listenOnWildcard(int family, int port) {
  sockaddr_storage address{};
  int length;
  const auto networkPort = htons(static_cast<std::uint16_t>(port));
  if (family == AF_INET6) {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_addr = in6addr_any;
    ipv6.sin6_port = networkPort;
    length = sizeof ipv6;
  } else {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(INADDR_ANY);
    ipv4.sin_port = networkPort;
    length = sizeof ipv4;
  }

  const int socket = openSocket(family, SOCK_STREAM);
  if (socket < 0) return {-1, "socket", errno};
  // Not SO_REUSEADDR, which on Windows lets a socket take a port that another one listens on:
  // the port probe would find every port free. Windows binds a port whose closed connections
  // linger without it; exclusive use keeps other programs from taking ours.
  if (!setOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1)) return failed(socket, "setsockopt");
  if (family == AF_INET6 && !setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0)) {
    return failed(socket, "setsockopt");
  }
  if (::bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&address), length) !=
      0) {
    return failed(socket, "bind");
  }
  if (::listen(static_cast<SOCKET>(socket), SOMAXCONN) != 0) return failed(socket, "listen");
  return {socket, {}, 0};
}

bool lacksIPv6(const Attempt& attempt) {
  return attempt.error == EAFNOSUPPORT || attempt.error == EPROTONOSUPPORT ||
         (attempt.failedStep == "setsockopt" && attempt.error != EACCES) ||
         (attempt.failedStep == "bind" && attempt.error == EADDRNOTAVAIL);
}

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) closeSocket(fd_);
}

Result<TcpListener> TcpListener::listenOnAllAddresses(int port) {
  Attempt attempt = listenOnWildcard(AF_INET6, port);
  if (attempt.socket < 0 && lacksIPv6(attempt)) attempt = listenOnWildcard(AF_INET, port);
  if (attempt.socket < 0) {
    return systemError(format("listen tcp :%d: %s", port, attempt.failedStep), attempt.error);
  }
  return TcpListener(attempt.socket);
}

}  // namespace skribel
