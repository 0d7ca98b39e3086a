#include "input/platform_injector.h"

#if defined(_WIN32)
#include "input/windows/windows_injector.h"
#else
#include "input/macos/macos_injector.h"
#endif
#if defined(__linux__)
#include "input/linux_injector.h"
#endif

namespace skribel {

namespace {
class UnsupportedInjector final : public Injector {
 public:
  Result<void> injectText(std::string_view) override { return unsupported(); }
  Result<void> injectBackspace() override { return unsupported(); }
  Result<void> injectNewline() override { return unsupported(); }

 private:
  static Error unsupported() { return Error("typing is not supported on this system"); }
};
}  // namespace

std::unique_ptr<Injector> makePlatformInjector() {
#if defined(_WIN32)
  return std::make_unique<WindowsInjector>();
#elif defined(__APPLE__) || SKRIBEL_INPUT_BACKEND_MACOS
  return std::make_unique<MacOSInjector>();
#elif defined(__linux__)
  return std::make_unique<LinuxInjector>();
#else
  return std::make_unique<UnsupportedInjector>();
#endif
}

}  // namespace skribel
