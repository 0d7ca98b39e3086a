#include "input/linux_injector.h"

#include <algorithm>
#include <cstdlib>

#include "core/logger.h"
#include "core/text_format.h"
#include "core/utf8.h"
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

namespace {

// What the phone hears of a text that stopped part way: how many of its characters were typed,
// and the one it stopped before, which the log withholds. Progress counts the text's code
// points from here on.
Error stoppedPart(std::string_view text, const std::vector<Stroke>& strokes, const Error& cause) {
  const std::vector<std::size_t> offsets = strokeOffsets(text);
  const std::size_t total = offsets.back();
  const std::size_t done = std::min(cause.progress()->done, strokes.size());
  const std::size_t unsure = std::min(cause.progress()->unsure, strokes.size() - done);
  std::string phrase = format("typed %d of %d characters", offsets[done], total);
  if (unsure > 0) phrase += format(" (perhaps %d)", offsets[done + unsure]);
  phrase += "; stopped before ";
  const std::size_t offset = phrase.size();
  switch (strokes[done].kind) {
    case Stroke::Kind::Return:
      phrase += "a line break";
      break;
    case Stroke::Kind::Tab:
      phrase += "a tab";
      break;
    default:
      phrase += "'";
      utf8::append(phrase, strokes[done].codePoint);
      phrase += "'";
  }
  const std::size_t length = phrase.size() - offset;
  Error stopped(phrase + ": " + cause.message());
  stopped.withhold(offset, length);
  stopped.setProgress({offsets[done], offsets[done + unsure] - offsets[done]});
  return stopped;
}

}  // namespace

Result<void> LinuxInjector::type(const std::vector<Stroke>& strokes, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (auto chosen = chooseLocked(); !chosen) return Error::wrap("failed to type", chosen.error());
  if (!announced_) {
    logf("%s", announcement_);
    announced_ = true;
  }
  auto typed = typist_->type(strokes);
  if (typed) return {};
  if (typist_->lost()) {
    logf("%s stopped: %s", announcement_, typed.error().loggable());
    announced_ = false;
  }
  const auto& progress = typed.error().progress();
  // The last key was taken before the failure: all of it was typed.
  if (progress && progress->done >= strokes.size()) return {};
  if (progress && !text.empty()) {
    return Error::wrap("failed to type", stoppedPart(text, strokes, typed.error()));
  }
  return Error::wrap("failed to type", typed.error());
}

bool LinuxInjector::failsWaitingEvents(const Error& error) const {
  return PortalTypist::refusedConsent(error);
}

Result<void> LinuxInjector::injectTextLinux(std::string_view text) {
  return type(strokesForText(text), text);
}

Result<void> LinuxInjector::injectBackspaceLinux() {
  return type({Stroke{Stroke::Kind::BackSpace}}, {});
}

Result<void> LinuxInjector::injectNewlineLinux() {
  return type({Stroke{Stroke::Kind::Return}}, {});
}

}  // namespace skribel
