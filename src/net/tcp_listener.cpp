#include "net/tcp_listener.h"

#include <cerrno>
#include <cstdint>

#include "core/descriptors.h"
#include "core/system_error.h"
#include "core/text_format.h"
#include "net/listen_attempt.h"

namespace skribel {

namespace {

// The system has no usable IPv6 (no dual-stack socket, or no IPv6 wildcard address), as
// opposed to a port that is taken, or one this program may not use (EACCES).
bool lacksIPv6(const ListenAttempt& attempt) {
  return attempt.error == EAFNOSUPPORT || attempt.error == EPROTONOSUPPORT ||
         (attempt.failedStep == "setsockopt" && attempt.error != EACCES) ||
         (attempt.failedStep == "bind" && attempt.error == EADDRNOTAVAIL);
}

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) closeSocket(fd_);
}

Result<TcpListener> TcpListener::listenOnAllAddresses(int port) {
  const auto wildcardPort = static_cast<std::uint16_t>(port);
  ListenAttempt attempt = listenOn(tcp::endpoint(tcp::v6(), wildcardPort));
  if (attempt.socket < 0 && lacksIPv6(attempt)) {
    attempt = listenOn(tcp::endpoint(tcp::v4(), wildcardPort));
  }
  if (attempt.socket < 0) {
    return systemError(format("listen tcp :%d: %s", port, attempt.failedStep), attempt.error);
  }
  return TcpListener(attempt.socket);
}

}  // namespace skribel
