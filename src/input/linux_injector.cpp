#include "input/linux_injector.h"

#include <cstdlib>

#include "core/logger.h"
#include "input/portal/portal_typist.h"
#include "input/typing_backends.h"
#include "input/typist.h"

namespace skribel {

LinuxInjector::LinuxInjector() : LinuxInjector(Options{}) {}

LinuxInjector::LinuxInjector(Options options) : options_(options) {
  // Off Wayland, connecting at once gives back keycodes a previous run left remapped on the X
  // display; with no display yet, the first event tries again. On Wayland nothing is opened
  // before it is needed: the desktop portal may ask the user.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return;
  std::lock_guard lock(mutex_);
  (void)chooseLocked();
}

LinuxInjector::~LinuxInjector() = default;

Result<void> LinuxInjector::chooseLocked() {
  if (typist_ && !typist_->lost()) return {};
  typist_.reset();
  auto chosen = chooseTypist(options_);
  if (!chosen) return chosen.error();
  typist_ = std::move(chosen->typist);
  if (chosen->announcement != announcement_) announced_ = false;
  announcement_ = std::move(chosen->announcement);
  return {};
}

Result<void> LinuxInjector::type(const std::vector<Stroke>& strokes) {
  std::lock_guard lock(mutex_);
  if (auto chosen = chooseLocked(); !chosen) return Error::wrap("failed to type", chosen.error());
  if (!announced_) {
    logf("%s", announcement_);
    announced_ = true;
  }
  auto typed = typist_->type(strokes);
  if (!typed) {
    if (typist_->lost()) {
      logf("%s stopped: %v", announcement_, typed.error());
      announced_ = false;
    }
    return Error::wrap("failed to type", typed.error());
  }
  return {};
}

bool LinuxInjector::failsWaitingEvents(const Error& error) const {
  return PortalTypist::refusedConsent(error);
}

Result<void> LinuxInjector::injectTextLinux(std::string_view text) {
  return type(strokesForText(text));
}

Result<void> LinuxInjector::injectBackspaceLinux() {
  return type({Stroke{Stroke::Kind::BackSpace}});
}

Result<void> LinuxInjector::injectNewlineLinux() { return type({Stroke{Stroke::Kind::Return}}); }

}  // namespace skribel
