#include "harness/recording_injector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace skribel::testing {

std::ostream& operator<<(std::ostream& out, const InjectorCall& call) {
  out << call.operation;
  if (call.operation == "text") out << ' ' << ::testing::PrintToString(call.text);
  return out;
}

Result<void> RecordingInjector::injectText(std::string_view text) {
  return record({"text", std::string(text)});
}

Result<void> RecordingInjector::injectBackspace() { return record({"backspace"}); }

Result<void> RecordingInjector::injectNewline() { return record({"newline"}); }

void RecordingInjector::failWith(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void RecordingInjector::throwWith(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  thrown_ = std::move(message);
}

bool RecordingInjector::failsWaitingEvents(const Error& error) const {
  std::lock_guard lock(mutex_);
  return failsWaiting_ == error.message();
}

void RecordingInjector::failWaitingEventsOn(std::string message) {
  std::lock_guard lock(mutex_);
  failsWaiting_ = std::move(message);
}

void RecordingInjector::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void RecordingInjector::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void RecordingInjector::waitForCalls(std::size_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return calls_.size() >= count; });
}

std::vector<InjectorCall> RecordingInjector::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<void> RecordingInjector::record(InjectorCall call) {
  std::unique_lock lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !held_; });
  if (thrown_) throw std::runtime_error(*thrown_);
  if (failure_) return Error(*failure_);
  return {};
}

}  // namespace skribel::testing
