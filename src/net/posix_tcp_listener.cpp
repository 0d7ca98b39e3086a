#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  int fd = -1;
  std::string_view failedStep;  // the system call that failed
  int error = 0;
};

Attempt failed(int fd, std::string_view step) {
  const int error = errno;
  if (fd >= 0) ::close(fd);
  return {-1, step, error};
}

// A socket of `family` listening on the wildcard address of `port`.
Attempt listenOnWildcard(int family, int port) {
  sockaddr_storage address{};
  socklen_t length;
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

  const int fd = openSocket(family, SOCK_STREAM);
  if (fd < 0) return failed(fd, "socket");
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return failed(fd, "setsockopt");
  }
  const int off = 0;
  if (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    return failed(fd, "setsockopt");
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    return failed(fd, "bind");
  }
  if (::listen(fd, SOMAXCONN) != 0) return failed(fd, "listen");
  return {fd, {}, 0};
}

// The system has no usable IPv6 (no dual-stack socket, or no IPv6 wildcard address), as
// opposed to a port that is taken.
bool lacksIPv6(const Attempt& attempt) {
  return attempt.error == EAFNOSUPPORT || attempt.error == EPROTONOSUPPORT ||
         attempt.failedStep == "setsockopt" ||
         (attempt.failedStep == "bind" && attempt.error == EADDRNOTAVAIL);
}

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<TcpListener> TcpListener::listenOnAllAddresses(int port) {
  Attempt attempt = listenOnWildcard(AF_INET6, port);
  if (attempt.fd < 0 && lacksIPv6(attempt)) attempt = listenOnWildcard(AF_INET, port);
  if (attempt.fd < 0) {
    return systemError(format("listen tcp :%d: %s", port, attempt.failedStep), attempt.error);
  }
  return TcpListener(attempt.fd);
}

}  // namespace skribel
