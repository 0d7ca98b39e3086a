#include "input/platform_injector.h"

#if defined(_WIN32)
#include "input/windows/windows_injector.h"
#elif defined(__linux__) && !SKRIBEL_INPUT_BACKEND_MACOS
#include "input/linux_injector.h"
#elif defined(__APPLE__) || SKRIBEL_INPUT_BACKEND_MACOS
#include "input/macos/macos_injector.h"
#else
#error "no typing backend for this system"
#endif

namespace skribel {

std::unique_ptr<Injector> makePlatformInjector() {
#if defined(_WIN32)
  return std::make_unique<WindowsInjector>();
#elif defined(__linux__) && !SKRIBEL_INPUT_BACKEND_MACOS
  return std::make_unique<LinuxInjector>();
#else
  return std::make_unique<MacOSInjector>();
#endif
}

}  // namespace skribel
