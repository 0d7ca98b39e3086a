#include "net/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <thread>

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
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t networkThreadCount() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

}  // namespace skribel
