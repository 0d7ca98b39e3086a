#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <memory>

#include "core/text_format.h"
#include "net/local_ip.h"

namespace skribel {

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
      InterfaceAddress entry{name, ipAddressBytes(*unicast->Address.lpSockaddr),
                             /*hasNetmask=*/true};
      if (!entry.address.empty()) addresses.push_back(std::move(entry));
    }
  }
  return addresses;
}

}  // namespace skribel
