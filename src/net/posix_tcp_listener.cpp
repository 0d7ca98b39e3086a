#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/descriptors.h"
#include "net/listen_attempt.h"

namespace skribel {

namespace {

ListenAttempt failed(int fd, std::string_view step) {
  const int error = errno;
  if (fd >= 0) ::close(fd);
  return {-1, step, error};
}

}  // namespace

ListenAttempt listenOn(const tcp::endpoint& address) {
  const int family = address.protocol().family();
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
  if (::bind(fd, address.data(), static_cast<socklen_t>(address.size())) != 0) {
    return failed(fd, "bind");
  }
  if (::listen(fd, SOMAXCONN) != 0) return failed(fd, "listen");
  return {fd, {}, 0};
}

}  // namespace skribel
