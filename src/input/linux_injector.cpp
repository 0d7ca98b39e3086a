#include "input/linux_injector.h"

#include <cstdlib>

#include "input/x11_typist.h"

namespace skribel {

namespace {
bool onWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && *wayland != '\0';
}
}  // namespace

LinuxInjector::LinuxInjector() : LinuxInjector(Options{}) {}

LinuxInjector::LinuxInjector(Options options) : options_(options) {
  // Connecting at once gives back keycodes a previous run left remapped; with no display yet,
  // the first event tries again.
  std::lock_guard lock(mutex_);
  (void)connectLocked();
}

LinuxInjector::~LinuxInjector() = default;

Result<void> LinuxInjector::connectLocked() {
  if (typist_ && !typist_->lost()) return {};
  typist_.reset();
  auto typist =
      X11Typist::connect({options_.modifierWait, options_.pingTimeout, options_.settleTime});
  if (!typist) {
    if (onWayland()) {
      return Error::wrap("failed to type: typing into Wayland windows is not supported yet",
                         typist.error());
    }
    return Error::wrap("failed to connect to the X display", typist.error());
  }
  typist_ = std::move(*typist);
  return {};
}

Result<void> LinuxInjector::type(const std::vector<Stroke>& strokes) {
  std::lock_guard lock(mutex_);
  if (auto connected = connectLocked(); !connected) return connected;
  auto typed = typist_->type(strokes);
  if (!typed) return Error::wrap("failed to type", typed.error());
  return {};
}

Result<void> LinuxInjector::injectTextLinux(std::string_view text) {
  return type(strokesForText(text));
}

Result<void> LinuxInjector::injectBackspaceLinux() {
  return type({Stroke{Stroke::Kind::BackSpace}});
}

Result<void> LinuxInjector::injectNewlineLinux() { return type({Stroke{Stroke::Kind::Return}}); }

}  // namespace skribel
