#pragma once

#include <functional>
#include <optional>
#include <string>

namespace skribel {

// Where the computer's name for the pairing code comes from; nothing when it cannot be read.
using HostNameReader = std::function<std::optional<std::string>()>;

// The kernel's host name, as it is (possibly empty).
std::optional<std::string> readKernelHostName();

}  // namespace skribel
