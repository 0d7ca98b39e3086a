#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <memory>

#include "core/text_format.h"
#include "net/local_ip.h"

namespace skribel {

namespace {

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(begin, begin + size);
}

}  // namespace

Result<std::vector<InterfaceAddress>> listInterfaceAddresses() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  // The list may grow between asking its size and reading it: a few tries.
  ULONG size = 16 * 1024;
  std::unique_ptr<std::uint8_t[]> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<std::uint8_t[]>(size);
    status = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  std::vector<InterfaceAddress> addresses;
  if (status == ERROR_NO_DATA) return addresses;
  if (status != NO_ERROR) return Error(format("GetAdaptersAddresses: error %d", status));

  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
       adapter != nullptr; adapter = adapter->Next) {
    // A disconnected adapter may keep its address, which no phone can reach.
    if (adapter->OperStatus != IfOperStatusUp) continue;
    const std::string name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      InterfaceAddress entry{name, {}, /*hasNetmask=*/true};
      if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        entry.address = bytesOf(&ipv4->sin_addr, sizeof ipv4->sin_addr);
      } else if (address->sa_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        entry.address = bytesOf(&ipv6->sin6_addr, sizeof ipv6->sin6_addr);
      } else {
        continue;
      }
      addresses.push_back(std::move(entry));
    }
  }
  return addresses;
}

}  // namespace skribel
