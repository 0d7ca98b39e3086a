#include "net/local_ip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skribel {
namespace {

using Bytes = std::vector<std::uint8_t>;

InterfaceAddress v4(const char* name, Bytes address, bool hasNetmask = true) {
  return {name, std::move(address), hasNetmask};
}

InterfaceAddress v6(const char* name, Bytes address) { return {name, std::move(address), true}; }

const Bytes kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kLinkLocal6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0xfc, 0, 0xff, 0xfe, 0, 0, 1};
const Bytes kGlobal6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Bytes kMapped6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 7};
const Bytes kMappedLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
// ::10.0.0.7, the deprecated IPv4-compatible form: not IPv4-mapped.
const Bytes kCompatible6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 7};

struct Case {
  const char* name;
  std::vector<InterfaceAddress> addresses;
  std::string expected;  // a dotted quad, or the error's text
};

class FirstLocalIPv4 : public ::testing::TestWithParam<Case> {};

TEST_P(FirstLocalIPv4, TakesFirstNonLoopbackAddressWithAnIPv4Form) {
  const Result<std::string> found = firstLocalIPv4(GetParam().addresses);
  EXPECT_EQ(found ? *found : found.error().message(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FirstLocalIPv4,
    ::testing::Values(
        Case{"empty", {}, "no valid IP address found"},
        Case{"loopbackAndIPv6Only",
             {v4("lo", {127, 0, 0, 1}), v6("lo", kLoopback6), v6("eth0", kGlobal6),
              v6("eth0", kLinkLocal6), v6("eth0", kCompatible6)},
             "no valid IP address found"},
        Case{"wifiAfterLoopback",
             {v4("lo", {127, 0, 0, 1}), v6("lo", kLoopback6), v4("wlan0", {192, 168, 1, 20})},
             "192.168.1.20"},
        Case{"mappedFirst", {v6("utun0", kMapped6), v4("wlan0", {192, 168, 1, 20})}, "10.0.0.7"},
        Case{"mappedLoopbackSkipped",
             {v6("utun0", kMappedLoopback6), v4("wlan0", {192, 168, 1, 20})},
             "192.168.1.20"},
        Case{"loopbackNetOnOtherInterface",
             {v4("eth0", {127, 5, 6, 7}), v4("eth1", {172, 16, 0, 3})},
             "172.16.0.3"},
        Case{"linkLocalBeforeWifi",
             {v4("eth0", {169, 254, 10, 1}), v4("wlan0", {192, 168, 1, 20})},
             "169.254.10.1"},
        Case{"publicAddress", {v4("eth0", {8, 8, 4, 4})}, "8.8.4.4"},
        Case{"withoutNetmaskSkipped",
             {v4("ppp0", {10, 1, 1, 1}, /*hasNetmask=*/false), v4("eth0", {10, 2, 2, 2})},
             "10.2.2.2"},
        Case{"noLeadingZeros", {v4("eth0", {10, 0, 100, 9})}, "10.0.100.9"},
        Case{
            "unknownLengthSkipped", {v4("x0", {10, 0, 0}), v4("eth0", {10, 0, 0, 4})}, "10.0.0.4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListInterfaceAddresses, GivesLoopbackWithItsMask) {
  const auto addresses = listInterfaceAddresses();
  ASSERT_TRUE(addresses) << addresses.error().message();
  const Bytes loopback = {127, 0, 0, 1};
  bool found = false;
  for (const InterfaceAddress& entry : *addresses) {
    EXPECT_TRUE(entry.address.size() == 4 || entry.address.size() == 16);
    found = found || (entry.address == loopback && entry.hasNetmask);
  }
  EXPECT_TRUE(found) << "127.0.0.1 is not among the interface addresses";
}

}  // namespace
}  // namespace skribel
