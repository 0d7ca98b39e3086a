#pragma once

#include <chrono>
#include <string>

namespace skribel {

// An instant as phones receive it: RFC 3339 in UTC to whole seconds with the suffix "Z",
// such as 2025-03-14T09:26:53Z. The fraction of a second is dropped, not rounded.
std::string formatWireTime(std::chrono::system_clock::time_point instant);

}  // namespace skribel
