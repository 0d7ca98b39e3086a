#include "input/typing_queue.h"

#include <exception>
#include <utility>

#include "core/termination_signals.h"
#include "core/text_format.h"

namespace skribel {

TypingQueue::TypingQueue(std::shared_ptr<Injector> injector) : injector_(std::move(injector)) {
  thread_ = startThreadWithoutSignals([this] { run(); });
}

TypingQueue::~TypingQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  submitted_.notify_one();
  thread_.join();
}

void TypingQueue::submit(TypingEvent event, Completion done) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(event), std::move(done)});
    ++submittedCount_;
  }
  submitted_.notify_one();
}

Result<void> TypingQueue::type(const TypingEvent& event) {
  // An exception out of a backend (a library it calls, memory running out) fails this event
  // alone: on the typing thread it would end the process, and the phone would hear nothing.
  try {
    switch (event.kind) {
      case TypingEvent::Kind::newline:
        return injector_->injectNewline();
      case TypingEvent::Kind::backspace:
        return injector_->injectBackspace();
      case TypingEvent::Kind::text:
        break;
    }
    return injector_->injectText(event.text);
  } catch (const std::exception& e) {
    return Error(format("failed to type: %s", e.what()));
  } catch (...) {
    return Error("failed to type: an unknown exception");
  }
}

void TypingQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    submitted_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    Result<void> typed = type(next.event);
    std::deque<Waiting> failedToo;
    if (!typed && injector_->failsWaitingEvents(typed.error())) {
      lock.lock();
      failedToo.swap(waiting_);
      lock.unlock();
    }
    next.done(typed);
    for (Waiting& waiting : failedToo) waiting.done(typed);
    lock.lock();
  }
  std::deque<Waiting> unstarted;
  unstarted.swap(waiting_);
  lock.unlock();
  for (Waiting& waiting : unstarted) waiting.done(Error("typing has stopped"));
}

}  // namespace skribel
