#pragma once

#include <string_view>

namespace skribel {

// Stamped at build time: the short source revision ("-dirty" with local changes, "dev"
// outside git) and the build moment in UTC, such as 2025-03-14T09:26:53Z.
std::string_view buildVersion();
std::string_view buildTime();

}  // namespace skribel
