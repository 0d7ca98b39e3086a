#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/system_error.h"
#include "net/local_ip.h"

namespace skribel {

namespace {
std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(begin, begin + size);
}
}  // namespace

Result<std::vector<InterfaceAddress>> listInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return systemError("getifaddrs", errno);

  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    InterfaceAddress address{entry->ifa_name, {}, entry->ifa_netmask != nullptr};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      address.address = bytesOf(&ipv4->sin_addr, sizeof ipv4->sin_addr);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address.address = bytesOf(&ipv6->sin6_addr, sizeof ipv6->sin6_addr);
    } else {
      continue;  // link-layer entries carry no IP address
    }
    addresses.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace skribel
