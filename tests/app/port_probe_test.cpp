#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app/companion_app.h"
#include "core/descriptors.h"
#include "core/text_format.h"
#include "harness/free_ports.h"
#include "net/tcp_listener.h"

namespace skribel {
namespace {

using testing::freePortRun;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class Occupant { IPv4Wildcard, IPv6OnlyWildcard, IPv4Loopback };

sockaddr_storage addressOf(int family, const char* text, int port, socklen_t& length) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, text, &ipv4.sin_addr);
    length = sizeof ipv4;
  } else {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, text, &ipv6.sin6_addr);
    length = sizeof ipv6;
  }
  return address;
}

// A listener of another program on `port`, or an invalid socket when the port is not free.
Socket occupy(Occupant occupant, int port) {
  const int family = occupant == Occupant::IPv6OnlyWildcard ? AF_INET6 : AF_INET;
  const char* text = occupant == Occupant::IPv4Wildcard       ? "0.0.0.0"
                     : occupant == Occupant::IPv6OnlyWildcard ? "::"
                                                              : "127.0.0.1";
  Socket socket(openSocket(family, SOCK_STREAM));
  const int on = 1;
  if (family == AF_INET6) ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  socklen_t length;
  const sockaddr_storage address = addressOf(family, text, port, length);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(socket.fd(), 8) != 0) {
    return Socket();
  }
  return socket;
}

bool isFree(int port) {
  return occupy(Occupant::IPv4Wildcard, port).fd() >= 0 &&
         occupy(Occupant::IPv6OnlyWildcard, port).fd() >= 0;
}

int probe(int first, int range) {
  Config config;
  config.Port = first;
  config.PortRange = range;
  const CompanionApp app(config, nullptr);
  const Result<int> port = app.findAvailablePort();
  EXPECT_TRUE(port) << port.error().message();
  return port ? *port : 0;
}

std::string occupantName(const ::testing::TestParamInfo<Occupant>& info) {
  switch (info.param) {
    case Occupant::IPv4Wildcard:
      return "IPv4Wildcard";
    case Occupant::IPv6OnlyWildcard:
      return "IPv6OnlyWildcard";
    case Occupant::IPv4Loopback:
      return "IPv4Loopback";
  }
  return "unknown";
}

class FindAvailablePort : public ::testing::TestWithParam<Occupant> {};

TEST_P(FindAvailablePort, SkipsPortTakenOnEitherFamily) {
  const int first = freePortRun(3);
  const Socket taken = occupy(GetParam(), first);
  ASSERT_GE(taken.fd(), 0);
  EXPECT_EQ(probe(first, 3), first + 1);
}

INSTANTIATE_TEST_SUITE_P(Occupants, FindAvailablePort,
                         ::testing::Values(Occupant::IPv4Wildcard, Occupant::IPv6OnlyWildcard,
                                           Occupant::IPv4Loopback),
                         occupantName);

TEST(FindAvailablePortRange, FirstFreePortIsTakenAndLeftFree) {
  const int first = freePortRun(2);
  EXPECT_EQ(probe(first, 2), first);
  EXPECT_TRUE(isFree(first)) << "the probe must not hold the port";
}

TEST(FindAvailablePortRange, AllTakenNamesRangeOnePastLastProbed) {
  const int first = freePortRun(3);
  std::vector<Socket> taken;
  for (int port = first; port < first + 3; ++port) {
    taken.push_back(occupy(Occupant::IPv4Wildcard, port));
  }
  Config config;
  config.Port = first;
  config.PortRange = 3;
  const Result<int> port = CompanionApp(config, nullptr).findAvailablePort();
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message(), format("no available ports in range %d-%d", first, first + 3));
}

// A connection that an earlier run's server closed first leaves the port in TIME_WAIT; with
// address reuse the next run can still listen there.
TEST(FindAvailablePortRange, PortHeldOnlyByClosedConnectionIsAvailable) {
  const int first = freePortRun(2);
  {
    auto earlierRun = TcpListener::listenOnAllAddresses(first);
    ASSERT_TRUE(earlierRun) << earlierRun.error().message();
    const Socket listener(earlierRun->release());
    const Socket client(openSocket(AF_INET, SOCK_STREAM));
    socklen_t length;
    const sockaddr_storage address = addressOf(AF_INET, "127.0.0.1", first, length);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    { const Socket accepted(::accept(listener.fd(), nullptr, nullptr)); }
    char byte;
    ASSERT_EQ(::read(client.fd(), &byte, 1), 0);  // the server's close has arrived
  }
  ASSERT_FALSE(occupy(Occupant::IPv4Wildcard, first).fd() >= 0)
      << "expected the port to be held in TIME_WAIT";
  EXPECT_EQ(probe(first, 2), first);
}

TEST(TcpListener, AcceptsIPv4AndIPv6OnOneSocket) {
  const int port = freePortRun(1);
  auto listener = TcpListener::listenOnAllAddresses(port);
  ASSERT_TRUE(listener) << listener.error().message();
  for (auto [family, text] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}}) {
    const Socket client(openSocket(family, SOCK_STREAM));
    socklen_t length;
    const sockaddr_storage address = addressOf(family, text, port, length);
    EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), length), 0)
        << text;
  }
}

TEST(TcpListener, TakenPortFailsWithTheSystemsReason) {
  const int port = freePortRun(1);
  const Socket taken = occupy(Occupant::IPv4Wildcard, port);
  const auto listener = TcpListener::listenOnAllAddresses(port);
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error().message(),
            format("listen tcp :%d: bind: address already in use", port));
}

}  // namespace
}  // namespace skribel
