#include "gui/common/paired_devices.h"

#include <algorithm>
#include <tuple>

#include "core/log_text.h"
#include "core/logger.h"

namespace skribel {

std::vector<PairedDevice> pairedDevices(const AuthManager& store) {
  std::vector<PairedDevice> list;
  for (const std::shared_ptr<const Device>& device : store.GetDevices()) {
    list.push_back({device->ID, device->Name, device->Type, device->ConnectedAt.wall,
                    store.LastSeen(*device).wall});
  }
  // The store's order changes from call to call; the rows must not jump about.
  std::ranges::sort(list, [](const PairedDevice& a, const PairedDevice& b) {
    return std::tie(a.pairedAt, a.id) < std::tie(b.pairedAt, b.id);
  });
  return list;
}

void forgetDevice(AuthManager& store, const PairedDevice& device) {
  if (store.RevokeDevice(device.id)) logf("Device forgotten: %s", loggableText(device.name));
}

}  // namespace skribel
