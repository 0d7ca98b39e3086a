#include <gtest/gtest.h>

#include "net/descriptor_budget.h"

namespace skribel {
namespace {

// Sockets on Windows are handles without a count limit: the server keeps its own caps, on the
// one network thread that a listening socket's completion port allows.
TEST(WindowsDescriptorBudgetTest, TheServerKeepsItsOwnCapsWithoutAnOpenFileLimit) {
  EXPECT_EQ(networkThreadCount(), 1u);
  const DescriptorBudget budget = descriptorBudget(openFileLimit());
  EXPECT_EQ(budget.connections, DescriptorBudget::kMaxConnections);
  EXPECT_EQ(budget.refusals, DescriptorBudget::kMaxRefusals);
}

}  // namespace
}  // namespace skribel
