#include "net/descriptor_budget.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "core/descriptors.h"

namespace skribel {

DescriptorBudget descriptorBudget(std::size_t openFiles, std::size_t networkThreads) {
  DescriptorBudget budget{};
  budget.reserved = 3 + 1 + DescriptorBudget::kPerNetworkThread * networkThreads +
                    DescriptorBudget::kOtherDescriptors;
  const std::size_t left = openFiles > budget.reserved ? openFiles - budget.reserved : 0;
  budget.refusals = std::min(DescriptorBudget::kMaxRefusals, left / 4);
  budget.connections =
      std::clamp<std::size_t>(left - budget.refusals, 1, DescriptorBudget::kMaxConnections);
  return budget;
}

DescriptorBudget descriptorBudget(std::size_t openFiles) {
  return descriptorBudget(openFiles, networkThreadCount());
}

std::size_t openFileLimit() {
  // Windows has no such limit for sockets, handles bounded by memory alone: the cap on
  // connections and refusals is then what bounds the server.
  return openDescriptorLimit().value_or(std::numeric_limits<std::size_t>::max());
}

std::size_t networkThreadCount() {
  return listenerShares(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4));
}

}  // namespace skribel
