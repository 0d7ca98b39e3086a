#include "net/local_ip.h"

#include <optional>

#include "core/text_format.h"
#include "net/server_asio.h"

namespace skribel {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const void* data, std::size_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(data);
  return Bytes(begin, begin + size);
}

// A 4-byte address is its own IPv4 form; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) has
// its last four bytes as one.
std::optional<Bytes> ipv4Form(const Bytes& address) {
  if (address.size() == 4) return address;
  if (address.size() != 16) return std::nullopt;
  for (std::size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return std::nullopt;
  }
  if (address[10] != 0xFF || address[11] != 0xFF) return std::nullopt;
  return Bytes(address.begin() + 12, address.end());
}

bool isIPv6Loopback(const Bytes& address) {
  static const Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address == kLoopback;
}

std::string dottedQuad(const Bytes& ipv4) {
  return format("%d.%d.%d.%d", ipv4[0], ipv4[1], ipv4[2], ipv4[3]);
}

}  // namespace

Result<std::string> firstLocalIPv4(const std::vector<InterfaceAddress>& addresses) {
  for (const InterfaceAddress& entry : addresses) {
    if (!entry.hasNetmask) continue;
    const std::optional<Bytes> ipv4 = ipv4Form(entry.address);
    if (isIPv6Loopback(entry.address) || (ipv4 && (*ipv4)[0] == 127)) continue;
    if (ipv4) return dottedQuad(*ipv4);
  }
  return Error("no valid IP address found");
}

std::vector<std::uint8_t> ipAddressBytes(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    return bytesOf(&ipv4.sin_addr, sizeof ipv4.sin_addr);
  }
  if (address.sa_family == AF_INET6) {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    return bytesOf(&ipv6.sin6_addr, sizeof ipv6.sin6_addr);
  }
  return {};
}

}  // namespace skribel
