#include "gui/common/window_platform.h"

namespace skribel {

// The window server is always there for a program the user started; Qt has one platform.
Result<WindowPlatform> findWindowPlatform(const EnvironmentLookup&) { return WindowPlatform{}; }

}  // namespace skribel
