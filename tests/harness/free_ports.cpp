#include "harness/free_ports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/descriptors.h"
#include "harness/test_sockets.h"

namespace skribel::testing {

namespace {
bool canListen(int family, int port) {
  const int fd = openSocket(family, SOCK_STREAM);
  if (fd < 0) return false;
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET6) {
    setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof ipv6;
  } else {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof ipv4;
  }
  const bool listening =
      bindSocket(fd, reinterpret_cast<const sockaddr*>(&address), length) && listenOnSocket(fd);
  closeSocket(fd);
  return listening;
}
}  // namespace

int freePortRun(int count) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> firstPort(20000, 30000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int first = firstPort(random);
    bool allFree = true;
    for (int port = first; port < first + count && allFree; ++port) {
      allFree = canListen(AF_INET, port) && canListen(AF_INET6, port);
    }
    if (allFree) return first;
  }
  ADD_FAILURE() << "found no run of " << count << " free ports";
  return 0;
}

}  // namespace skribel::testing
