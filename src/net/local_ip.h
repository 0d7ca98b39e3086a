#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

struct sockaddr;

namespace skribel {

// One entry of the system's interface address list.
struct InterfaceAddress {
  std::string interfaceName;
  std::vector<std::uint8_t> address;  // 4 bytes (IPv4) or 16 bytes (IPv6)
  bool hasNetmask = false;            // an interface address with a prefix
};

using InterfaceAddressLister = std::function<Result<std::vector<InterfaceAddress>>()>;

// The addresses of all network interfaces, in the order the system gives them.
Result<std::vector<InterfaceAddress>> listInterfaceAddresses();

// The bytes of an IPv4 or IPv6 socket address, as InterfaceAddress holds them; empty for
// another family (a link-layer entry).
std::vector<std::uint8_t> ipAddressBytes(const sockaddr& address);

// The first address of the list that is not loopback and has an IPv4 form, as a dotted quad.
Result<std::string> firstLocalIPv4(const std::vector<InterfaceAddress>& addresses);

}  // namespace skribel
