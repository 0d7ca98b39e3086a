#include <ifaddrs.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/system_error.h"
#include "net/local_ip.h"

namespace skribel {

Result<std::vector<InterfaceAddress>> listInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return systemError("getifaddrs", errno);

  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    InterfaceAddress address{entry->ifa_name, ipAddressBytes(*entry->ifa_addr),
                             entry->ifa_netmask != nullptr};
    // Link-layer entries carry no IP address.
    if (!address.address.empty()) addresses.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace skribel
