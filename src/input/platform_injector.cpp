#include <memory>

#include "input/injector.h"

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

std::unique_ptr<Injector> makePlatformInjector() { return std::make_unique<UnsupportedInjector>(); }

}  // namespace skribel
