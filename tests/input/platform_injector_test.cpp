#include "input/platform_injector.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "input/linux_injector.h"
#include "input/macos/macos_injector.h"

namespace skribel {
namespace {

// The build option SKRIBEL_INPUT_BACKEND=macos puts the macOS backend in place on Linux too;
// otherwise Linux gets its own.
TEST(PlatformInjector, FollowsTheBuildOption) {
  unsetenv("DISPLAY");  // the Linux backend connects at once; nothing to connect to here
  const auto injector = makePlatformInjector();
#if SKRIBEL_INPUT_BACKEND_MACOS
  EXPECT_NE(dynamic_cast<MacOSInjector*>(injector.get()), nullptr);
#else
  EXPECT_NE(dynamic_cast<LinuxInjector*>(injector.get()), nullptr);
#endif
}

}  // namespace
}  // namespace skribel
