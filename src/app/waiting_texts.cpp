#include "app/waiting_texts.h"

#include <algorithm>

namespace skribel {

WaitingTexts::Limits WaitingTexts::forConnections(std::size_t connections) {
  const std::size_t inAll = std::max<std::size_t>(1, connections / 2);
  return {inAll, std::min(kMaxPerDevice, inAll)};
}

std::optional<std::string> WaitingTexts::enter(const std::string& deviceID) {
  std::lock_guard lock(mutex_);
  std::size_t& device = perDevice_[deviceID];
  // The phone's own bound first: it is the one the phone can do something about.
  if (device >= limits_.perDevice)
    return "Too many events from this device are waiting to be typed";
  if (inAll_ >= limits_.inAll) {
    if (device == 0) perDevice_.erase(deviceID);
    return "Too many events are waiting to be typed";
  }
  ++device;
  ++inAll_;
  return std::nullopt;
}

void WaitingTexts::leave(const std::string& deviceID) {
  std::lock_guard lock(mutex_);
  const auto found = perDevice_.find(deviceID);
  if (found == perDevice_.end()) return;
  if (--found->second == 0) perDevice_.erase(found);
  --inAll_;
}

}  // namespace skribel
