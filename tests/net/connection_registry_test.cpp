#include "net/connection_registry.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <vector>

#include "net/descriptor_budget.h"

namespace skribel {
namespace {

// Admission with the connections' network thread played by hand: the test runs the context
// when it wants, so what the registry posts to a connection waits until then, as it may wait
// behind a request that a busy thread is reading.
class RegistryTest : public ::testing::Test {
 protected:
  std::shared_ptr<Connection> accept() {
    clients_.emplace_back(context_);
    clients_.back().connect(acceptor_.local_endpoint());
    return std::make_shared<Connection>(acceptor_.accept());
  }

  asio::io_context context_;
  tcp::acceptor acceptor_{context_, {asio::ip::make_address("127.0.0.1"), 0}};
  std::vector<tcp::socket> clients_;
};

// The registry chooses a connection to close on the new connection's thread while the chosen
// one's own thread may be reading its request. Whichever comes first, a request that got in is
// never cut off: either the room is made before it gets in, and it is not handled, or it got
// in first, and the new connection is refused.
TEST_F(RegistryTest, AConnectionWhoseRequestGotInIsNeverClosedToMakeRoom) {
  for (const bool requestFirst : {true, false}) {
    ConnectionRegistry registry(1, 1);
    const std::shared_ptr<Connection> first = accept();
    ASSERT_TRUE(first->enter(Phase::receiving));
    ASSERT_EQ(registry.admit(first), Admission::admitted);

    bool handled = false;
    if (requestFirst) handled = first->enter(Phase::handling);
    const Admission second = registry.admit(accept());
    if (!requestFirst) handled = first->enter(Phase::handling);
    context_.restart();
    context_.run();

    EXPECT_EQ(handled, requestFirst);
    EXPECT_EQ(first->socket.is_open(), handled) << "request first: " << requestFirst;
    EXPECT_EQ(second, handled ? Admission::refused : Admission::admitted);
  }
}

TEST_F(RegistryTest, RefusalsBeyondTheCapAreCounted) {
  ConnectionRegistry registry(1, 2);
  EXPECT_TRUE(registry.beginRefusal());
  EXPECT_TRUE(registry.beginRefusal());
  EXPECT_FALSE(registry.beginRefusal());
  registry.endRefusal();
  EXPECT_TRUE(registry.beginRefusal());
}

// The figures docs/protocol.md gives.
TEST(DescriptorBudgetTest, ConnectionsGetWhatTheRestOfTheProgramLeaves) {
  const struct {
    std::size_t openFiles, networkThreads, connections, refusals;
  } cases[] = {
      {1024, 2, 256, 8}, {1024, 4, 256, 8}, {256, 4, 196, 8},
      {64, 2, 15, 5},    {44, 2, 1, 0},     {0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    const DescriptorBudget budget = descriptorBudget(c.openFiles, c.networkThreads);
    EXPECT_EQ(budget.connections, c.connections) << c.openFiles << " " << c.networkThreads;
    EXPECT_EQ(budget.refusals, c.refusals) << c.openFiles << " " << c.networkThreads;
  }
}

}  // namespace
}  // namespace skribel
